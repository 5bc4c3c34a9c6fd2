// The stand-in for GetTickCount64 that lets the programs start on Windows XP: the 32-bit
// count carried on across its wraps, the system's own count where there is one, and
// the link that sends every call of GetTickCount64 to the stand-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compat/win32/tick_count_64.h"

// The headers leave it out for XP (_WIN32_WINNT 0x0501); declared as they would.
extern "C" __declspec(dllimport) ULONGLONG WINAPI GetTickCount64();

namespace {

struct ExtensionCase {
  const char* name;
  std::vector<std::uint32_t> counts;
  std::vector<std::uint64_t> extended;
};

class TickCountExtended : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(TickCountExtended, CarriesEachWrapIntoTheHighHalf) {
  TickCountExtension extension = {0, 0};
  std::vector<std::uint64_t> extended;
  for (const std::uint32_t count : GetParam().counts) {
    extended.push_back(ExtendTickCount(&extension, count));
  }
  EXPECT_EQ(extended, GetParam().extended);
}

const ExtensionCase kExtensionCases[] = {
    {"NoWrap", {0, 16, 16, 0x7FFFFFFF}, {0, 16, 16, 0x7FFFFFFF}},
    {"OneWrap",
     {0xFFFFFF00u, 0xFFFFFFFFu, 0, 0x10},
     {0xFFFFFF00u, 0xFFFFFFFFu, 0x100000000ull, 0x100000010ull}},
    // A count that stays where it was is no wrap.
    {"SameCountAcrossAWrap",
     {0xFFFFFFF0u, 5, 5, 6},
     {0xFFFFFFF0u, 0x100000005ull, 0x100000005ull, 0x100000006ull}},
    {"TwoWraps",
     {0xF0000000u, 0x10, 0xF0000000u, 0x20},
     {0xF0000000u, 0x100000010ull, 0x1F0000000ull, 0x200000020ull}},
};

INSTANTIATE_TEST_SUITE_P(TickCount, TickCountExtended, ::testing::ValuesIn(kExtensionCases),
                         [](const ::testing::TestParamInfo<ExtensionCase>& row) {
                           return std::string(row.param.name);
                         });

// A call of GetTickCount64 goes through the import pointer that the stand-in's object
// defines, not through kernel32's: otherwise a program that calls it would not start
// on XP.
TEST(TickCount64, CallsOfTheSystemFunctionReachTheStandIn) {
  EXPECT_EQ(reinterpret_cast<void*>(&GetTickCount64),
            reinterpret_cast<void*>(&TickCount64Anywhere));
}

// Where kernel32 has GetTickCount64 (here), the stand-in gives the system's count: its low
// half is GetTickCount's (within the seconds a slow machine may take between the calls),
// and it never goes back.
TEST(TickCount64, GivesTheSystemCount) {
  const std::uint64_t first = TickCount64Anywhere();
  const DWORD ticks = GetTickCount();
  const std::uint64_t second = TickCount64Anywhere();
  EXPECT_LE(first, second);
  EXPECT_LE(static_cast<DWORD>(ticks - static_cast<DWORD>(first)), 10000u);
  EXPECT_LE(static_cast<DWORD>(static_cast<DWORD>(second) - ticks), 10000u);
}

}  // namespace
