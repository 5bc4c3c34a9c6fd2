/*
 * Builds the refusal message for a name Windows cannot hold, quoting only the offending part of
 * the path and why it fails.
 */
#include "tools/builder/folder_walking.h"

#include "tools/builder/name_encoding.h"

std::string WindowsNameRefusalText(const std::string& folder, const std::string& name) {
  // The check reads the name by code page 932 lead bytes, and its component bounds pick out the
  // refused part within the relative path.
  const WindowsNameCheck check = CheckWindowsName(name.c_str(), Cp932LeadByte);
  return JoinHostPath(folder, name) + ": Windows cannot hold the name " +
         TerminalName(name.substr(check.componentStart, check.componentLength)) + ", " +
         DescribeWindowsNameProblem(check.problem) + "; rename it in " + folder +
         " and build again";
}
