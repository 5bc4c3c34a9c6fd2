// Running a program as a person or a script runs it (host only): a shell command line
// in a folder, standard input given, standard output and error captured.
#pragma once

#include <string>

struct CommandResult {
  int status;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// The text as one shell word.
std::string ShellQuote(const std::string& text);

// Runs `command` through /bin/sh in `folder` (the current one when empty) with `input` on
// its standard input.
CommandResult RunShellCommand(const std::string& command, const std::string& folder = "",
                              const std::string& input = "");
