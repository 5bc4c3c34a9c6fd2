// The console's user interface: boxes and the dialog on the terminal, answers
// from standard input.
#pragma once

#include <string>

#include "ui/user_interface.h"

struct ConsoleUi {
  // Where relative paths typed at the dialog are taken from (the folder upd was started in).
  std::string typingFolder;
};

// Installs the console implementation with its state, which must outlive the run.
void InstallConsoleUi(ConsoleUi* console);

// CP932 bytes converted for display on this terminal (unchanged when that fails).
std::string ForDisplay(const char* text);
// Text typed in the terminal's encoding, in code page 932; false when it has characters
// that code page 932 lacks.
bool FromDisplay(const std::string& text, std::string* cp932);
