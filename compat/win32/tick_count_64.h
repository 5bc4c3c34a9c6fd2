// GetTickCount64 for Windows XP, which lacks it. The toolchain's thread library
// (winpthreads, linked statically into the C++ programs) calls it through its import
// pointer; tick_count_64.cpp defines that pointer, so the linker takes it instead of
// kernel32's import and the programs start on XP.
#pragma once

#include <cstdint>

// A 32-bit tick count carried on into 64 bits: it wraps every 49.7 days, and each wrap
// seen adds 2^32. A wrap is seen when a count is lower than the one before, so the
// counts must come at least once per wrap.
struct TickCountExtension {
  std::uint32_t last;
  std::uint32_t wraps;
};

// The 64-bit count for `now`, the next 32-bit count read.
std::uint64_t ExtendTickCount(TickCountExtension* extension, std::uint32_t now);

// What the programs get for GetTickCount64: the system's own where kernel32 has it
// (Vista and later), GetTickCount carried on into 64 bits where it does not.
unsigned long long __stdcall TickCount64Anywhere();
