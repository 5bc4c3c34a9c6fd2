// Running the real upd program: started with pipes for its standard input and output,
// killed at a chosen moment, or driven through its questions like a user at a console.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct UpdProcess {
  pid_t pid = -1;
  int input = -1;   // its standard input (write end); -1 once closed
  int output = -1;  // its standard output and error (read end)
};

// Starts UPD_PROGRAM with the arguments, in the C locale (texts shown as UTF-8).
UpdProcess StartUpd(const std::vector<std::string>& arguments);

// Reads what the program printed until `lines` newlines have arrived, or it ended.
// False when it ended first (or nothing came within the safety time-out).
bool WaitForLines(UpdProcess* process, int lines, std::string* printed);

// Kills it with SIGKILL and reaps it.
void KillUpd(UpdProcess* process);

struct Finished {
  bool exited = false;  // ended by itself within the safety time-out
  int status = -1;      // its exit status
  std::string printed;  // everything it printed
};

// Answers each question as it appears: `dialog` gets the name pre-filled in the file
// dialog and returns the line to type (empty: cancel); every Yes/No question gets "y".
Finished DriveUpd(UpdProcess* process,
                  const std::function<std::string(const std::string&)>& dialog);
