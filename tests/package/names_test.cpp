// The name rules that the restorer and the package tool share.
#include <gtest/gtest.h>

#include <cstdint>

#include "package/names.h"
#include "tests/support/windows_names.h"

namespace {

struct TimesCase {
  const char* name;
  std::int32_t expected;
  std::int32_t actual;
  bool match;
};

// Each boundary is tested in both directions. 47 hours passes and 48 fails, so the tolerance is
// whole hours strictly under 48. 3601 seconds and one second fail because they are not whole
// hours. A -1 actual time never matches. The extremes pair is 4294967295 seconds apart, which a
// 32-bit subtraction would not hold.
const TimesCase kTimesCases[] = {
    {"equal", 1000000000, 1000000000, true},
    {"one hour later", 1000000000, 1000003600, true},
    {"one hour earlier", 1000003600, 1000000000, true},
    {"47 hours later", 1000000000, 1000000000 + 47 * 3600, true},
    {"47 hours earlier", 1000000000 + 47 * 3600, 1000000000, true},
    {"48 hours later", 1000000000, 1000000000 + 48 * 3600, false},
    {"48 hours earlier", 1000000000 + 48 * 3600, 1000000000, false},
    {"3601 seconds", 1000000000, 1000003601, false},
    {"one second", 1000000000, 999999999, false},
    {"unreadable time", 1000000000, -1, false},
    {"extremes wrap", 2147483647, -2147483647 - 1, false},
};

TEST(TimesMatch, AcceptsWholeHoursUnderFortyEight) {
  for (const TimesCase& c : kTimesCases) {
    EXPECT_EQ(TimesMatch(c.expected, c.actual), c.match) << c.name;
  }
  // Every whole-hour offset from 1 to 47 is checked both later and earlier, around a base far from
  // the int32 limits, so no step can overflow.
  for (std::int32_t k = 1; k <= 47; ++k) {
    EXPECT_TRUE(TimesMatch(500000000, 500000000 + k * 3600)) << k;
    EXPECT_TRUE(TimesMatch(500000000, 500000000 - k * 3600)) << k;
  }
}

// Only the first character of the component after the last backslash changes. A name already
// starting with '$' comes back unchanged.
TEST(BackupName, DollarReplacesTheFirstCharacterOfTheLastComponent) {
  const struct {
    const char* name;
    const char* backup;
  } cases[] = {
      {"sample.dll", "$ample.dll"},
      {"x", "$"},
      {"data\\fonts.cfg", "data\\$onts.cfg"},
      {"表示.txt", "$示.txt"},
      {"$old.dll", "$old.dll"},
  };
  for (const auto& c : cases) {
    // sizeof backup passes the real capacity of 260 bytes, and the call reports failure through
    // its bool result.
    char backup[260];
    ASSERT_TRUE(
        MakeBackupName(c.name, backup, sizeof backup, NameSeparators::Package, Cp932LeadByte))
        << c.name;
    EXPECT_STREQ(backup, c.backup) << c.name;
  }
}

// Rejected names are those with a ".." component, a leading slash or backslash, a drive letter
// with or without a separator, an empty name, a trailing separator, or a component of dots and
// spaces. Forward slashes count as separators too. "..a.dll" and a doubled backslash stay allowed.
TEST(SafeNames, RefusesNamesThatLeaveTheFolder) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"a.dll", true},         {"data\\a.dll", true},
      {"..a.dll", true},       {"表.txt", true},
      {"..\\a.dll", false},    {"data\\..\\..\\a", false},
      {"\\windows\\a", false}, {"/etc/passwd", false},
      {"C:\\a.dll", false},    {"c:a.dll", false},
      {"data/../a", false},    {"data\\. .\\a", false},
      {"..", false},           {"", false},
      {"data\\", false},       {"data/", false},
      {"a\\\\b", true},        {"表", true},  // 0x95 0x5C: no separator at the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSafeRelativeName(c.name, Cp932LeadByte), c.safe) << c.name;
  }
}

// The cases come from kWindowsNameCases, and each row's label becomes the test name, so labels
// must be distinct gtest names.
class WindowsNames : public ::testing::TestWithParam<WindowsNameCase> {};

TEST_P(WindowsNames, TheRuleReadsCharactersNotBytes) {
  const WindowsNameCase& c = GetParam();
  EXPECT_EQ(CheckWindowsName(c.name, Cp932LeadByte).problem, c.problem);
}

INSTANTIATE_TEST_SUITE_P(Names, WindowsNames, ::testing::ValuesIn(kWindowsNameCases),
                         [](const ::testing::TestParamInfo<WindowsNameCase>& row) {
                           return std::string(row.param.label);
                         });

// The component that breaks the rule is the one a message names.
TEST(WindowsNames, TheOffendingComponentIsGiven) {
  // In bytes, "data\" and "lang\" take five each, so "aux.mo" starts at byte 10 and is 6 bytes
  // long. The extension does not stop it counting as a reserved device.
  const WindowsNameCheck check = CheckWindowsName("data\\lang\\aux.mo", Cp932LeadByte);
  EXPECT_EQ(check.problem, WindowsNameProblem::ReservedDevice);
  EXPECT_EQ(check.componentStart, 10u);
  EXPECT_EQ(check.componentLength, 6u);
  // Read as bytes, ポ's second byte would be a forbidden '|'.
  EXPECT_EQ(CheckWindowsName("\x83\x7C.txt", [](unsigned char) { return false; }).problem,
            WindowsNameProblem::ForbiddenCharacter);
}

}  // namespace
