// Where the host's updpkg lies, and how the host splits its paths.
#include <unistd.h>

#include <climits>

#include "tools/updpkg/patcher_output.h"

std::string ToolDirectory() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    return "";
  }
  const std::string program(path, static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  return slash == std::string::npos ? "" : program.substr(0, slash + 1);
}

std::string ParentFolder(const std::string& folder) {
  // Host paths are the file system's bytes (UTF-8): '/' is never part of a character.
  if (folder.size() < 2) {
    return "";
  }
  const std::size_t slash = folder.rfind('/', folder.size() - 2);
  return slash == std::string::npos ? "" : folder.substr(0, slash + 1);
}

std::string PathFileName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}
