// Names Windows cannot hold as files, and names that look close but are fine: one table
// for the shared rule, the package tool and the restorer (code page 932 bytes; this file's
// literals are compiled to code page 932 like the program's texts).
#pragma once

#include <ostream>

#include "package/names.h"

struct WindowsNameCase {
  const char* label;  // a test name: letters, digits and '_'
  const char* name;
  WindowsNameProblem problem;
};

inline void PrintTo(const WindowsNameCase& c, std::ostream* out) {
  *out << c.label;
}

constexpr WindowsNameCase kWindowsNameCases[] = {
    {"Aux", "aux.txt", WindowsNameProblem::ReservedDevice},
    {"ConAlone", "CON", WindowsNameProblem::ReservedDevice},
    {"NulUpperWithExtension", "NUL.dat", WindowsNameProblem::ReservedDevice},
    {"PrnTwoExtensions", "prn.tar.gz", WindowsNameProblem::ReservedDevice},
    {"Com1MixedCase", "cOm1.log", WindowsNameProblem::ReservedDevice},
    {"Lpt9", "LPT9", WindowsNameProblem::ReservedDevice},
    {"AuxBlanksBeforeTheExtension", "aux  .txt", WindowsNameProblem::ReservedDevice},
    {"DeviceInAFolder", "data\\con.ini", WindowsNameProblem::ReservedDevice},
    {"DeviceAsAFolder", "aux\\readme.txt", WindowsNameProblem::ReservedDevice},
    {"Question", "q?.txt", WindowsNameProblem::ForbiddenCharacter},
    {"LessThan", "lt<.txt", WindowsNameProblem::ForbiddenCharacter},
    {"GreaterThan", "gt>.txt", WindowsNameProblem::ForbiddenCharacter},
    {"Quote", "say\".txt", WindowsNameProblem::ForbiddenCharacter},
    {"Bar", "a|b.txt", WindowsNameProblem::ForbiddenCharacter},
    {"Star", "all*.txt", WindowsNameProblem::ForbiddenCharacter},
    {"ControlByte", "tab\there.txt", WindowsNameProblem::ControlCharacter},
    {"TrailingDot", "trail.", WindowsNameProblem::TrailingDotOrBlank},
    {"TrailingBlank", "sp ", WindowsNameProblem::TrailingDotOrBlank},
    {"FolderWithTrailingDot", "dir.\\a.txt", WindowsNameProblem::TrailingDotOrBlank},
    // Close, but fine.
    {"Console", "console.txt", WindowsNameProblem::None},
    {"AuxUnderscore", "aux_", WindowsNameProblem::None},
    {"Com10", "COM10", WindowsNameProblem::None},
    {"Com0", "COM0.txt", WindowsNameProblem::None},
    {"DeviceInsideAName", "my-aux.txt", WindowsNameProblem::None},
    {"LeadingDot", ".hidden", WindowsNameProblem::None},
    {"Point", "ポイント.txt", WindowsNameProblem::None},           // ポ is 0x83 0x7C
    {"Soft", "ソフト.txt", WindowsNameProblem::None},              // ソ is 0x83 0x5C
    {"TableInAFolder", "表\\data.bin", WindowsNameProblem::None},  // 表 is 0x95 0x5C
};
