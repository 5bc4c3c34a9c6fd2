// Where updpkg.exe lies, and how Windows splits its paths.
#include <windows.h>

#include <string>

#include "package/names.h"
#include "tools/updpkg/patcher_output.h"

namespace {

bool SystemLeadByte(unsigned char byte) {
  return IsDBCSLeadByte(byte) != 0;
}

}  // namespace

std::string ToolDirectory() {
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) {
    return "";
  }
  path[length] = '\0';
  // Split by the system's code page, in which the path is spelt: a double-byte character
  // ending in 0x5C is no separator.
  return std::string(path, LastComponentStart(path, NameSeparators::Backslash, SystemLeadByte));
}

std::string ParentFolder(const std::string& folder) {
  if (folder.size() < 2) {
    return "";
  }
  // Split like ToolDirectory: a double-byte character ending in 0x5C is no separator.
  const std::string trimmed = folder.substr(0, folder.size() - 1);
  return trimmed.substr(
      0, LastComponentStart(trimmed.c_str(), NameSeparators::Backslash, SystemLeadByte));
}

std::string PathFileName(const std::string& path) {
  // Windows takes '/' as well as '\' between folders, and "C:name" names a file of the
  // drive's current folder.
  std::size_t start = LastComponentStart(path.c_str(), NameSeparators::Package, SystemLeadByte);
  if (start == 0 && path.size() > 2 && path[1] == ':') {
    start = 2;
  }
  return path.substr(start);
}
