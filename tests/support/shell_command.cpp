#include "tests/support/shell_command.h"

#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/temp_folder.h"

namespace {

std::string Text(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

CommandResult RunShellCommand(const std::string& command, const std::string& folder,
                              const std::string& input) {
  TempFolder capture;
  WriteFileBytes(capture.file("in"), Bytes(input.begin(), input.end()));
  std::string line = folder.empty() ? "" : "cd " + ShellQuote(folder) + " && ";
  line += "( " + command + " ) <" + ShellQuote(capture.file("in")) + " >" +
          ShellQuote(capture.file("out")) + " 2>" + ShellQuote(capture.file("err"));
  const int raw = std::system(line.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Text(capture.file("out")),
          Text(capture.file("err"))};
}
