// Drives a Windows program as a person would: starts it in a folder, waits for each
// of its dialog windows (message boxes and the open-file dialog), reads what they
// say, and answers them by pressing their buttons or typing a file name.
#pragma once

#include <string>
#include <vector>

enum class WindowKind { Box, Dialog };  // a message box, the open-file dialog

// One answer, in the order the windows are expected to appear.
struct Answer {
  WindowKind kind;
  int button;         // IDOK, IDYES, IDNO for a box; IDOK or IDCANCEL for the dialog
  std::string typed;  // the file name typed into the dialog before IDOK
};

// A window as the driver saw it. For a box: its caption, the text of its static
// control, and which of the buttons OK, Yes and No it has; for the dialog: its title.
struct SeenWindow {
  WindowKind kind;
  std::string caption;
  std::string text;
  std::string buttons;  // "OK", "YesNo" or what else was found
  bool expected;        // false: it came when no answer of its kind was due
};

struct DriveResult {
  bool started = false;
  bool exited = false;  // false: killed after the time-out
  unsigned long exitCode = 0;
  std::vector<SeenWindow> seen;
  std::vector<std::string> log;  // everything the driver did, in order
  std::string Describe() const;
};

// Runs `program` with `folder` as its current folder. Each window gets the next answer;
// a window with no matching answer is noted and closed (No, or Cancel). The program
// has `timeoutSeconds` for each window to appear and for its end.
DriveResult DriveProgram(const std::string& program, const std::string& folder,
                         const std::vector<Answer>& answers, int timeoutSeconds);
