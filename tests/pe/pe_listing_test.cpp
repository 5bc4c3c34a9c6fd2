// Reading what the linker wrote: the resource listing and the image checksum of
// programs built by the cross toolchain.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/pe/pe_fixture.h"
#include "tools/pe/package_resource.h"
#include "tools/pe/pe_resources.h"

namespace {

TEST(PeListing, ListsEveryResourceWithTypeNameLanguageAndSize) {
  UPD_REQUIRE_PE_FIXTURES();
  const Bytes program = LoadPeFixture("package_a.exe");
  const Bytes package = ReadFileBytes(PeFixturePath("package_a.bin"));
  const Bytes notes = ReadFileBytes(PeFixturePath("notes.txt"));
  const std::vector<std::string> listing = ResourceListing(program);
  // Named types come first, numbered ones after in ascending order, as the linker sorts.
  ASSERT_EQ(listing.size(), 8u) << ::testing::PrintToString(listing);
  EXPECT_EQ(listing[0], "NOTES README 1041 " + std::to_string(notes.size()) + " 0");
  EXPECT_EQ(listing[1], "RCBIN QUILLFJ 1033 " + std::to_string(notes.size()) + " 0");
  EXPECT_EQ(listing[2], "RCBIN QUILLFJ 1041 " + std::to_string(package.size()) + " 0");
  EXPECT_EQ(listing[3], "3 1 1041 744 0");  // the 32 x 32, 16-colour icon
  EXPECT_EQ(listing[4], "6 1 1041 54 0");   // strings 0 to 15: 16 lengths, "first", "second"
  EXPECT_EQ(listing[5], "10 7 1041 " + std::to_string(notes.size()) + " 0");
  EXPECT_EQ(listing[6], "14 UPD 1041 20 0");  // icon group: header and one entry
  EXPECT_EQ(listing[7].rfind("16 1 1041 ", 0), 0u) << listing[7];
  EXPECT_EQ(ResourceBytes(program, "RCBIN", "QUILLFJ", 1041), package);
  EXPECT_EQ(ResourceBytes(program, "NOTES", "README", 1041), notes);
}

TEST(PeListing, ChecksumAgreesWithTheLinkerAndWithTheLongWayRound) {
  UPD_REQUIRE_PE_FIXTURES();
  for (const char* name :
       {"package_a.exe", "package_b.exe", "unstripped.exe", "no_package.exe", "no_resources.exe"}) {
    SCOPED_TRACE(name);
    const Bytes program = LoadPeFixture(name);
    PeImage image;
    ASSERT_TRUE(ParsePeImage(program.data(), program.size(), &image).ok());
    const std::size_t at = PeChecksumOffset(image);
    const std::uint32_t stored = Field32(program, at);
    EXPECT_NE(stored, 0u);
    EXPECT_EQ(PeImageChecksum(program.data(), program.size(), at), stored);
    EXPECT_EQ(IndependentChecksum(program, at), stored);
  }
}

TEST(PeListing, ChecksumOfAnOddLengthAndAnOddFieldOffset) {
  // Not a program: the sum itself, on bytes whose result is worked out by hand. The field
  // covers bytes 3 to 6, so two words are masked in part.
  const Bytes bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xBB, 0xCC, 0xDD, 0x07};
  // Words 0xFFFF, 0x00FF, 0x0000, 0xDD00 and the odd last byte 0x0007:
  // 0xFFFF + 0x00FF = 0x100FE, folded 0x00FF; + 0xDD00 = 0xDDFF; + 7 = 0xDE06; + length 9.
  EXPECT_EQ(PeImageChecksum(bytes.data(), bytes.size(), 3), 0xDE06u + 9);
  EXPECT_EQ(IndependentChecksum(bytes, 3), 0xDE06u + 9);
}

TEST(PeListing, ProgramCheckFindsThePackageOnlyWhereItIs) {
  UPD_REQUIRE_PE_FIXTURES();
  const Bytes withPackage = LoadPeFixture("package_a.exe");
  const Bytes withoutPackage = LoadPeFixture("no_package.exe");
  const Bytes withoutResources = LoadPeFixture("no_resources.exe");
  EXPECT_TRUE(CheckPackageProgram(withPackage.data(), withPackage.size()).ok());
  const PeStatus missing = CheckPackageProgram(withoutPackage.data(), withoutPackage.size());
  EXPECT_EQ(missing.error, PeError::kNoResource);
  EXPECT_NE(missing.reason.find("\"RCBIN\" \"Quillfj\" of language 1041"), std::string::npos)
      << missing.reason;
  EXPECT_EQ(CheckPackageProgram(withoutResources.data(), withoutResources.size()).error,
            PeError::kNoResources);
}

}  // namespace
