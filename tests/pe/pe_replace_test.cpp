// Replacing the package resource of real programs: smaller, equal and larger packages,
// a program with debug sections and a symbol table behind its resources, and the
// comparison with the program that windres and the linker built with the same package.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/pe/pe_fixture.h"
#include "tools/pe/package_resource.h"
#include "tools/pe/pe_resources.h"

namespace {

constexpr std::uint32_t kInitializedData = 0x40;
constexpr std::uint32_t kDiscardable = 0x02000000;

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

int ResourceSection(const PeImage& image) {
  return PeSectionOfRva(image, PeDataDirectory(image, kPeDirectoryResources).rva);
}

// What the loader and the platform's tools rely on, checked field by field against the
// rules rather than against the code that wrote them.
void ExpectConsistentLayout(const Bytes& file) {
  PeImage image;
  ASSERT_TRUE(ParsePeImage(file.data(), file.size(), &image).ok());
  const std::uint8_t* optional = file.data() + image.optionalOffset;
  std::uint64_t initialized = 0;
  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    const PeSection& section = image.sections[i];
    SCOPED_TRACE(section.name);
    EXPECT_EQ(section.virtualAddress % image.sectionAlignment, 0u);
    EXPECT_EQ(section.rawPointer % image.fileAlignment, 0u);
    EXPECT_EQ(section.rawSize % image.fileAlignment, 0u);
    EXPECT_LE(std::uint64_t{section.rawPointer} + section.rawSize, file.size());
    if (i + 1 < image.sections.size()) {
      // No gap and no overlap in memory.
      EXPECT_EQ(image.sections[i + 1].virtualAddress,
                AlignUp(std::uint64_t{section.virtualAddress} + PeSectionExtent(section),
                        image.sectionAlignment));
      const PeSection& next = image.sections[i + 1];
      if (section.rawSize != 0 && next.rawSize != 0) {
        EXPECT_GE(next.rawPointer, std::uint64_t{section.rawPointer} + section.rawSize);
      }
    }
    // The linker counts the sections of the running program and the relocations, not
    // its debug sections (discardable too).
    const bool debug = (section.characteristics & kDiscardable) != 0 && section.name != ".reloc";
    if ((section.characteristics & kInitializedData) != 0 && !debug) {
      initialized += section.rawSize;
    }
  }
  const PeSection& last = image.sections.back();
  EXPECT_EQ(
      PeRead32(optional + 56),
      AlignUp(std::uint64_t{last.virtualAddress} + PeSectionExtent(last), image.sectionAlignment));
  EXPECT_EQ(PeRead32(optional + 8), initialized);
  const int rsrc = ResourceSection(image);
  ASSERT_GE(rsrc, 0);
  EXPECT_EQ(PeDataDirectory(image, kPeDirectoryResources).rva, image.sections[rsrc].virtualAddress);
  EXPECT_EQ(PeDataDirectory(image, kPeDirectoryResources).size, image.sections[rsrc].virtualSize);
  const PeDirectory relocations = PeDataDirectory(image, kPeDirectoryRelocations);
  const int reloc = PeSectionOfRva(image, relocations.rva);
  ASSERT_GE(reloc, 0);
  EXPECT_EQ(image.sections[reloc].name, ".reloc");
  EXPECT_EQ(relocations.rva, image.sections[reloc].virtualAddress);
  const std::size_t at = PeChecksumOffset(image);
  EXPECT_EQ(Field32(file, at), IndependentChecksum(file, at));
}

// The header bytes, with the fields a new resource section may change set to zero.
Bytes HeadersWithoutSizes(const Bytes& file) {
  PeImage image;
  EXPECT_TRUE(ParsePeImage(file.data(), file.size(), &image).ok());
  Bytes headers(file.begin(), file.begin() + image.sections.front().rawPointer);
  SetField32(&headers, image.coffOffset + 8, 0);       // symbol table
  SetField32(&headers, image.optionalOffset + 8, 0);   // initialized data
  SetField32(&headers, image.optionalOffset + 56, 0);  // image size
  SetField32(&headers, PeChecksumOffset(image), 0);
  SetField32(&headers, image.optionalOffset + 96 + 8 * 2 + 4, 0);  // resource size
  SetField32(&headers, image.optionalOffset + 96 + 8 * 5, 0);      // relocations RVA
  for (std::size_t i = ResourceSection(image); i < image.sections.size(); ++i) {
    for (std::size_t field : {8, 12, 16, 20}) {
      SetField32(&headers, image.sections[i].headerOffset + field, 0);
    }
  }
  return headers;
}

Bytes SectionBytes(const Bytes& file, const std::string& name) {
  PeImage image;
  EXPECT_TRUE(ParsePeImage(file.data(), file.size(), &image).ok());
  for (const PeSection& section : image.sections) {
    if (section.name == name) {
      return Bytes(file.begin() + section.rawPointer,
                   file.begin() + section.rawPointer + section.rawSize);
    }
  }
  ADD_FAILURE() << "no section " << name;
  return {};
}

std::vector<std::string> SectionNames(const Bytes& file) {
  PeImage image;
  EXPECT_TRUE(ParsePeImage(file.data(), file.size(), &image).ok());
  std::vector<std::string> names;
  for (const PeSection& section : image.sections) {
    names.push_back(section.name);
  }
  return names;
}

std::vector<std::string> WithPackageSize(std::vector<std::string> listing, std::size_t size) {
  for (std::string& line : listing) {
    if (line.rfind("RCBIN QUILLFJ 1041 ", 0) == 0) {
      line = "RCBIN QUILLFJ 1041 " + std::to_string(size) + " 0";
    }
  }
  return listing;
}

struct SizeCase {
  const char* name;
  const char* program;
  std::int64_t sizeChange;  // against the package the program was built with
};

void PrintTo(const SizeCase& row, std::ostream* out) {
  *out << row.name;
}

class PeReplace : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PeReplace, NewPackageAndEverythingElseAsBefore) {
  UPD_REQUIRE_PE_FIXTURES();
  const SizeCase& c = GetParam();
  const Bytes program = LoadPeFixture(c.program);
  const Bytes oldPackage = ReadFileBytes(PeFixturePath("package_a.bin"));
  const Bytes package =
      PatternBytes(static_cast<std::size_t>(std::int64_t(oldPackage.size()) + c.sizeChange), 7);
  ExpectConsistentLayout(program);  // the linker's output obeys the same rules

  Bytes out;
  const PeStatus status = EmbedPackageResource(program.data(), program.size(), package.data(),
                                               static_cast<std::uint32_t>(package.size()), &out);
  ASSERT_TRUE(status.ok()) << status.reason;

  ExpectConsistentLayout(out);
  EXPECT_EQ(ResourceListing(out), WithPackageSize(ResourceListing(program), package.size()));
  EXPECT_EQ(ResourceBytes(out, "RCBIN", "QUILLFJ", 1041), package);
  for (const auto& [type, name, language] :
       std::vector<std::tuple<std::string, std::string, std::uint16_t>>{{"RCBIN", "QUILLFJ", 1033},
                                                                        {"NOTES", "README", 1041},
                                                                        {"3", "1", 1041},
                                                                        {"14", "UPD", 1041},
                                                                        {"16", "1", 1041},
                                                                        {"6", "1", 1041},
                                                                        {"10", "7", 1041}}) {
    EXPECT_EQ(ResourceBytes(out, type, name, language),
              ResourceBytes(program, type, name, language))
        << type << " " << name << " " << language;
  }
  EXPECT_EQ(HeadersWithoutSizes(out), HeadersWithoutSizes(program));
  const std::vector<std::string> names = SectionNames(program);
  EXPECT_EQ(SectionNames(out), names);
  for (const std::string& name : names) {
    if (name != ".rsrc") {
      EXPECT_EQ(SectionBytes(out, name), SectionBytes(program, name)) << name;
    }
  }
  // Whatever followed the sections (the symbol table) is carried over and found again.
  PeImage before;
  PeImage after;
  ASSERT_TRUE(ParsePeImage(program.data(), program.size(), &before).ok());
  ASSERT_TRUE(ParsePeImage(out.data(), out.size(), &after).ok());
  EXPECT_EQ(before.pointerToSymbolTable == 0, after.pointerToSymbolTable == 0);
  if (before.pointerToSymbolTable != 0) {
    EXPECT_EQ(Bytes(out.begin() + after.pointerToSymbolTable, out.end()),
              Bytes(program.begin() + before.pointerToSymbolTable, program.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PeReplace,
    ::testing::Values(SizeCase{"Empty", "package_a.exe", -3520},
                      SizeCase{"OneByte", "package_a.exe", -3519},
                      SizeCase{"Smaller", "package_a.exe", -1000},
                      SizeCase{"Equal", "package_a.exe", 0},
                      SizeCase{"OneMore", "package_a.exe", 1},
                      SizeCase{"PastTheSectionsEnd", "package_a.exe", 5000},
                      SizeCase{"ManyPagesLarger", "package_a.exe", 400001},
                      SizeCase{"SmallerBeforeDebugSections", "unstripped.exe", -3000},
                      SizeCase{"LargerBeforeDebugSections", "unstripped.exe", 70001}),
    [](const ::testing::TestParamInfo<SizeCase>& row) { return row.param.name; });

TEST(PeReplaceAgainstLinker, SameListingAndSectionAsTheProgramBuiltWithThatPackage) {
  UPD_REQUIRE_PE_FIXTURES();
  const Bytes programA = LoadPeFixture("package_a.exe");
  const Bytes programB = LoadPeFixture("package_b.exe");
  const Bytes packageB = ReadFileBytes(PeFixturePath("package_b.bin"));
  Bytes out;
  ASSERT_TRUE(EmbedPackageResource(programA.data(), programA.size(), packageB.data(),
                                   static_cast<std::uint32_t>(packageB.size()), &out)
                  .ok());
  EXPECT_EQ(ResourceListing(out), ResourceListing(programB));
  // The new section is laid out as the linker lays it out, to the byte.
  EXPECT_EQ(SectionBytes(out, ".rsrc"), SectionBytes(programB, ".rsrc"));
  EXPECT_EQ(out.size(), programB.size());
}

TEST(PeReplaceAgainstLinker, ReplacingTwiceGivesBackTheFirstProgram) {
  UPD_REQUIRE_PE_FIXTURES();
  const Bytes programA = LoadPeFixture("package_a.exe");
  const Bytes packageA = ReadFileBytes(PeFixturePath("package_a.bin"));
  const Bytes large = PatternBytes(123457, 3);
  Bytes grown;
  Bytes back;
  ASSERT_TRUE(EmbedPackageResource(programA.data(), programA.size(), large.data(),
                                   static_cast<std::uint32_t>(large.size()), &grown)
                  .ok());
  ASSERT_TRUE(EmbedPackageResource(grown.data(), grown.size(), packageA.data(),
                                   static_cast<std::uint32_t>(packageA.size()), &back)
                  .ok());
  EXPECT_EQ(back, programA);
}

}  // namespace
