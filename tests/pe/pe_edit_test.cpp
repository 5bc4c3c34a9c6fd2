// Several resource edits in one new section, compared with the programs that windres and
// the linker built with and without the checksum table and the extended package beside
// the package.
#include <gtest/gtest.h>

#include "package/package_resource_names.h"
#include "tests/pe/pe_fixture.h"
#include "tools/pe/pe_resources.h"

namespace {

// Finds the section whose range holds the resource directory's RVA and returns its raw file bytes,
// rawSize bytes from rawPointer, so a comparison covers layout, padding and data offsets and not
// only the entries a listing shows. When no section holds that RVA it records a failure and
// returns an empty buffer, which then differs from any real section.
Bytes ResourceSectionBytes(const Bytes& file) {
  PeImage image;
  EXPECT_TRUE(ParsePeImage(file.data(), file.size(), &image).ok());
  const int index = PeSectionOfRva(image, PeDataDirectory(image, kPeDirectoryResources).rva);
  if (index < 0) {
    ADD_FAILURE() << "no resource section";
    return {};
  }
  const PeSection& section = image.sections[index];
  return Bytes(file.begin() + section.rawPointer,
               file.begin() + section.rawPointer + section.rawSize);
}

// Each value selects one batch of edits built by the switch in the test below; a batch with
// several edits goes to EditPeResources in a single call.
enum class Edits {
  kPutSums,
  kPutSumsInLowerCase,
  kRemoveSums,
  kReplacePackageAndPutSums,
  kPutExtended,
  kRemoveExtended,
  kReplacePackageAndPutBoth,
};

struct EditCase {
  const char* name;
  // Fixture name of the program the edits are applied to.
  const char* program;
  Edits edits;
  const char* expected;  // the linker's program with the resources the edits leave
};

void PrintTo(const EditCase& row, std::ostream* out) {
  *out << row.name;
}

class PeEdit : public ::testing::TestWithParam<EditCase> {};

// Three checks against the fixture the linker built: the resource listing (type, name, language,
// size and code page of each entry), the resource section byte for byte, and the file's total
// size.
TEST_P(PeEdit, GivesTheProgramTheLinkerBuiltWithThoseResources) {
  UPD_REQUIRE_PE_FIXTURES();
  const EditCase& c = GetParam();
  const Bytes program = LoadPeFixture(c.program);
  const Bytes expected = LoadPeFixture(c.expected);
  const Bytes sums = ReadFileBytes(PeFixturePath("sums.bin"));
  const Bytes packageB = ReadFileBytes(PeFixturePath("package_b.bin"));
  const auto sumsSize = static_cast<std::uint32_t>(sums.size());
  const Bytes extended = ReadFileBytes(PeFixturePath("extended.bin"));
  // Shared by kPutExtended and kReplacePackageAndPutBoth so both put the same extended-package
  // bytes under the same type, name and language.
  const PeResourceEdit putExtended{
      PeEditKind::kPut,         kExtendedResourceType, kPatcherResourceName,
      kPatcherResourceLanguage, extended.data(),       static_cast<std::uint32_t>(extended.size())};
  std::vector<PeResourceEdit> edits;
  switch (c.edits) {
    case Edits::kPutSums:
      edits = {{PeEditKind::kPut, kChecksumResourceType, kPatcherResourceName,
                kPatcherResourceLanguage, sums.data(), sumsSize}};
      break;
    // Same edit as kPutSums but with lower-case type and name strings; its case expects the same
    // program as kPutSums, so the editor has to match names regardless of case.
    case Edits::kPutSumsInLowerCase:
      edits = {
          {PeEditKind::kPut, "rcsum", "quillfj", kPatcherResourceLanguage, sums.data(), sumsSize}};
      break;
    case Edits::kRemoveSums:
      edits = {{PeEditKind::kRemove, kChecksumResourceType, kPatcherResourceName,
                kPatcherResourceLanguage, nullptr, 0}};
      break;
    // Two edits in one call: the package is replaced by package_b.bin and the table added, turning
    // package_a.exe into package_b_sums.exe in one pass.
    case Edits::kReplacePackageAndPutSums:
      edits = {
          {PeEditKind::kReplace, kPackageResourceType, kPatcherResourceName,
           kPatcherResourceLanguage, packageB.data(), static_cast<std::uint32_t>(packageB.size())},
          {PeEditKind::kPut, kChecksumResourceType, kPatcherResourceName, kPatcherResourceLanguage,
           sums.data(), sumsSize}};
      break;
    case Edits::kPutExtended:
      edits = {putExtended};
      break;
    case Edits::kRemoveExtended:
      edits = {{PeEditKind::kRemove, kExtendedResourceType, kPatcherResourceName,
                kPatcherResourceLanguage, nullptr, 0}};
      break;
    // Replace, extended package and table in one call; the expected package_b_extended.exe also
    // carries the table, as RemoveTakesTheExtendedPackageOut shows by giving package_b_sums.exe.
    case Edits::kReplacePackageAndPutBoth:
      edits = {
          {PeEditKind::kReplace, kPackageResourceType, kPatcherResourceName,
           kPatcherResourceLanguage, packageB.data(), static_cast<std::uint32_t>(packageB.size())},
          putExtended,
          {PeEditKind::kPut, kChecksumResourceType, kPatcherResourceName, kPatcherResourceLanguage,
           sums.data(), sumsSize}};
      break;
  }
  Bytes out;
  // The edited program goes to out; a failing status stops the test with the editor's reason.
  const PeStatus status = EditPeResources(program.data(), program.size(), edits, &out);
  ASSERT_TRUE(status.ok()) << status.reason;
  EXPECT_EQ(ResourceListing(out), ResourceListing(expected));
  EXPECT_EQ(ResourceSectionBytes(out), ResourceSectionBytes(expected));
  EXPECT_EQ(out.size(), expected.size());
}

// Put over a resource that is already there and remove of one that is absent both map a program
// onto itself, so put replaces and remove of a missing resource is not an error.
INSTANTIATE_TEST_SUITE_P(
    Edits, PeEdit,
    ::testing::Values(
        EditCase{"PutAddsTheTable", "package_b.exe", Edits::kPutSums, "package_b_sums.exe"},
        EditCase{"PutTakesNamesInAnyCase", "package_b.exe", Edits::kPutSumsInLowerCase,
                 "package_b_sums.exe"},
        EditCase{"PutReplacesATableThatIsThere", "package_b_sums.exe", Edits::kPutSums,
                 "package_b_sums.exe"},
        EditCase{"RemoveTakesTheTableOut", "package_b_sums.exe", Edits::kRemoveSums,
                 "package_b.exe"},
        EditCase{"RemoveOfWhatIsNotThere", "package_b.exe", Edits::kRemoveSums, "package_b.exe"},
        EditCase{"PackageAndTableAtOnce", "package_a.exe", Edits::kReplacePackageAndPutSums,
                 "package_b_sums.exe"},
        // The extended package sorts in after the table, as the resource compiler puts it.
        EditCase{"PutAddsTheExtendedPackage", "package_b_sums.exe", Edits::kPutExtended,
                 "package_b_extended.exe"},
        EditCase{"PutReplacesAnExtendedPackageThatIsThere", "package_b_extended.exe",
                 Edits::kPutExtended, "package_b_extended.exe"},
        EditCase{"RemoveTakesTheExtendedPackageOut", "package_b_extended.exe",
                 Edits::kRemoveExtended, "package_b_sums.exe"},
        EditCase{"RemoveOfAnExtendedPackageThatIsNotThere", "package_b_sums.exe",
                 Edits::kRemoveExtended, "package_b_sums.exe"},
        EditCase{"PackageExtendedAndTableAtOnce", "package_a.exe", Edits::kReplacePackageAndPutBoth,
                 "package_b_extended.exe"}),
    [](const ::testing::TestParamInfo<EditCase>& row) { return row.param.name; });

// The batch is refused as a whole: the first replace is valid, but the second names a checksum
// table package_b.exe lacks, and the status must say which resource was missing.
TEST(PeEditRefusal, ReplaceOfAResourceThatIsNotThereWritesNothing) {
  UPD_REQUIRE_PE_FIXTURES();
  const Bytes program = LoadPeFixture("package_b.exe");
  const Bytes sums = ReadFileBytes(PeFixturePath("sums.bin"));
  const Bytes packageA = ReadFileBytes(PeFixturePath("package_a.bin"));
  // The first edit alone would succeed: nothing of it may come out.
  const std::vector<PeResourceEdit> edits{
      {PeEditKind::kReplace, kPackageResourceType, kPatcherResourceName, kPatcherResourceLanguage,
       packageA.data(), static_cast<std::uint32_t>(packageA.size())},
      {PeEditKind::kReplace, kChecksumResourceType, kPatcherResourceName, kPatcherResourceLanguage,
       sums.data(), static_cast<std::uint32_t>(sums.size())}};
  // Filled beforehand so the final check shows that a failed edit empties out rather than leaving
  // old or partial bytes in it.
  Bytes out{1, 2, 3};
  const PeStatus status = EditPeResources(program.data(), program.size(), edits, &out);
  EXPECT_EQ(status.error, PeError::kNoResource);
  EXPECT_NE(status.reason.find("\"RCSUM\" \"Quillfj\" of language 1041"), std::string::npos)
      << status.reason;
  EXPECT_TRUE(out.empty());
}

// A put followed by a remove of the same type, name and language must give back the program byte
// for byte, for several sort positions of the new type among the program's types.
TEST(PeEditRoundTrip, AddingAndRemovingAnotherTypeGivesBackTheProgram) {
  UPD_REQUIRE_PE_FIXTURES();
  const Bytes program = LoadPeFixture("package_a.exe");
  const Bytes data = PatternBytes(1001, 5);
  // Types before, between and after the program's own named types, and a language the
  // package's name already has in another language.
  for (const char* type : {"AAA", "RCBIN0", "ZZZ"}) {
    // Two languages per type, so the new entry also sits before or after an existing language
    // under the same name.
    for (std::uint16_t language : {std::uint16_t{1033}, std::uint16_t{2052}}) {
      SCOPED_TRACE(std::string(type) + " " + std::to_string(language));
      Bytes added;
      Bytes back;
      ASSERT_TRUE(EditPeResources(program.data(), program.size(),
                                  {{PeEditKind::kPut, type, "Quillfj", language, data.data(),
                                    static_cast<std::uint32_t>(data.size())}},
                                  &added)
                      .ok());
      // The put used "Quillfj" but the lookup matches the listed text "QUILLFJ", because
      // ResourceBytes compares names exactly as PeResourceNameText renders them.
      EXPECT_EQ(ResourceBytes(added, type, "QUILLFJ", language), data);
      // Exactly one entry more; a put must not disturb or duplicate any other resource.
      EXPECT_EQ(ResourceListing(added).size(), ResourceListing(program).size() + 1);
      ASSERT_TRUE(EditPeResources(added.data(), added.size(),
                                  {{PeEditKind::kRemove, type, "Quillfj", language, nullptr, 0}},
                                  &back)
                      .ok());
      // Whole-file equality, so the removal has to undo everything the put changed, the file's
      // size included.
      EXPECT_EQ(back, program);
    }
  }
}

}  // namespace
