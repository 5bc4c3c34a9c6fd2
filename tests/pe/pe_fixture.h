// The programs that the cross toolchain built for these tests, and checks that do not
// trust the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tools/pe/pe_image.h"

// Skips the test when the cross toolchain was not there to build the programs.
#define UPD_REQUIRE_PE_FIXTURES()                                                    \
  do {                                                                               \
    if (!PeFixturesPresent()) {                                                      \
      GTEST_SKIP() << "no i686-w64-mingw32 toolchain: test programs were not built"; \
    }                                                                                \
  } while (0)

bool PeFixturesPresent();
std::string PeFixturePath(const std::string& name);
Bytes LoadPeFixture(const std::string& name);

// One line per resource: "type name language size codepage", as a person would compare.
std::vector<std::string> ResourceListing(const Bytes& program);

// The bytes of one resource of a program (type and name as stored, upper case).
Bytes ResourceBytes(const Bytes& program, const std::string& type, const std::string& name,
                    std::uint16_t language);

// The image checksum computed the long way round: every 16-bit word added up in 64 bits,
// the carries folded back only at the end.
std::uint32_t IndependentChecksum(const Bytes& file, std::size_t checksumOffset);

// A header field of the file at the given offset.
std::uint32_t Field32(const Bytes& file, std::size_t offset);
void SetField32(Bytes* file, std::size_t offset, std::uint32_t value);
void SetField16(Bytes* file, std::size_t offset, std::uint16_t value);
