// Files that must be refused with a reason, never read past their end: not a program,
// another kind of program, damaged headers and resource trees, layouts that cannot be
// rewritten safely. Each case is a real program with one thing broken.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/pe/pe_fixture.h"
#include "tools/pe/package_resource.h"
#include "tools/pe/pe_resources.h"

namespace {

// Runs the rewrite on a buffer of exactly the file's size, so that the sanitizer sees any
// read past its end.
PeStatus Embed(const Bytes& program, const Bytes& package, Bytes* out) {
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[program.size() + 1]);
  std::copy(program.begin(), program.end(), exact.get());
  return EmbedPackageResource(exact.get(), program.size(), package.data(),
                              static_cast<std::uint32_t>(package.size()), out);
}

struct Layout {
  std::size_t peOffset;
  std::size_t coff;
  std::size_t optional;
  std::size_t sectionTable;
  std::size_t rsrcHeader;
  std::size_t relocHeader;
  std::size_t rsrcData;
};

Layout LayoutOf(const Bytes& program) {
  PeImage image;
  EXPECT_TRUE(ParsePeImage(program.data(), program.size(), &image).ok());
  Layout layout{};
  layout.peOffset = image.coffOffset - 4;
  layout.coff = image.coffOffset;
  layout.optional = image.optionalOffset;
  layout.sectionTable = image.sections.front().headerOffset;
  for (const PeSection& section : image.sections) {
    if (section.name == ".rsrc") {
      layout.rsrcHeader = section.headerOffset;
      layout.rsrcData = section.rawPointer;
    }
    if (section.name == ".reloc") {
      layout.relocHeader = section.headerOffset;
    }
  }
  return layout;
}

struct RefusalCase {
  const char* name;
  const char* program;
  std::function<void(Bytes*, const Layout&)> breakIt;
  PeError expected;
  const char* reasonPart;
};

void PrintTo(const RefusalCase& row, std::ostream* out) {
  *out << row.name;
}

class PeRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PeRefusal, RefusedWithItsReason) {
  UPD_REQUIRE_PE_FIXTURES();
  const RefusalCase& c = GetParam();
  Bytes program = LoadPeFixture(c.program);
  const Layout layout = LayoutOf(program);
  c.breakIt(&program, layout);
  Bytes out = {1, 2, 3};
  const PeStatus status = Embed(program, PatternBytes(100, 1), &out);
  EXPECT_EQ(status.error, c.expected) << status.reason;
  EXPECT_NE(status.reason.find(c.reasonPart), std::string::npos) << status.reason;
  EXPECT_TRUE(out.empty());
  if (c.expected != PeError::kUnsupported && c.expected != PeError::kNoResource) {
    // The program check says the same, before anything is rewritten.
    EXPECT_EQ(CheckPackageProgram(program.data(), program.size()).error, c.expected);
  }
}

void Keep(Bytes*, const Layout&) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeRefusal,
    ::testing::Values(
        RefusalCase{"TextFile", "package_a.exe",
                    [](Bytes* b, const Layout&) { *b = Bytes(300, 'x'); }, PeError::kNotPe,
                    "no \"MZ\""},
        RefusalCase{"EmptyFile", "package_a.exe", [](Bytes* b, const Layout&) { b->clear(); },
                    PeError::kNotPe, "no \"MZ\""},
        RefusalCase{"CutInsideTheDosHeader", "package_a.exe",
                    [](Bytes* b, const Layout&) { b->resize(0x3E); }, PeError::kNotPe,
                    "no \"MZ\""},
        RefusalCase{"SignatureOffsetPastTheEnd", "package_a.exe",
                    [](Bytes* b, const Layout&) { SetField32(b, 0x3C, 0xFFFFFFF0u); },
                    PeError::kNotPe, "no \"PE\""},
        RefusalCase{"CutInsideTheCoffHeader", "package_a.exe",
                    [](Bytes* b, const Layout& l) { b->resize(l.coff + 10); }, PeError::kNotPe,
                    "no \"PE\""},
        RefusalCase{"BrokenSignature", "package_a.exe",
                    [](Bytes* b, const Layout& l) { (*b)[l.peOffset + 1] = 'X'; },
                    PeError::kNotPe, "no \"PE\""},
        RefusalCase{"Amd64Machine", "package_a.exe",
                    [](Bytes* b, const Layout& l) { SetField16(b, l.coff, 0x8664); },
                    PeError::kNotPe32, "machine 0x8664"},
        RefusalCase{"Pe32Plus", "package_a.exe",
                    [](Bytes* b, const Layout& l) { SetField16(b, l.optional, 0x20B); },
                    PeError::kNotPe32, "PE32+"},
        RefusalCase{"CutInsideTheOptionalHeader", "package_a.exe",
                    [](Bytes* b, const Layout& l) { b->resize(l.optional + 60); },
                    PeError::kMalformed, "optional header"},
        RefusalCase{"CutInsideTheSectionTable", "package_a.exe",
                    [](Bytes* b, const Layout& l) { b->resize(l.sectionTable + 50); },
                    PeError::kMalformed, "section table"},
        RefusalCase{"TooManySections", "package_a.exe",
                    [](Bytes* b, const Layout& l) { SetField16(b, l.coff + 2, 0xFFFF); },
                    PeError::kMalformed, "section table"},
        RefusalCase{"ZeroFileAlignment", "package_a.exe",
                    [](Bytes* b, const Layout& l) { SetField32(b, l.optional + 36, 0); },
                    PeError::kMalformed, "alignment"},
        RefusalCase{"CutInsideTheResources", "package_a.exe",
                    [](Bytes* b, const Layout& l) { b->resize(l.rsrcData + 100); },
                    PeError::kMalformed, "outside the file"},
        RefusalCase{"ResourceDataPointerPastTheEnd", "package_a.exe",
                    [](Bytes* b, const Layout& l) { SetField32(b, l.rsrcHeader + 20, 0x7FFFFF00); },
                    PeError::kMalformed, "outside the file"},
        RefusalCase{"ResourceDirectoryInNoSection", "package_a.exe",
                    [](Bytes* b, const Layout& l) {
                      SetField32(b, l.optional + 96 + 16, 0x7FFF0000);
                    },
                    PeError::kMalformed, "no section"},
        RefusalCase{"EntryOffsetPastTheSection", "package_a.exe",
                    [](Bytes* b, const Layout& l) {
                      SetField32(b, l.rsrcData + 16 + 4, 0x80FFFFF0u);
                    },
                    PeError::kMalformed, "directory table lies outside"},
        RefusalCase{"NameOffsetPastTheSection", "package_a.exe",
                    [](Bytes* b, const Layout& l) { SetField32(b, l.rsrcData + 16, 0x8000FFF0u); },
                    PeError::kMalformed, "name lies outside"},
        RefusalCase{"DirectoryPointingBackToTheRoot", "package_a.exe",
                    [](Bytes* b, const Layout& l) {
                      // The first type's name table points at the root: a loop.
                      const std::uint32_t nameTable = Field32(*b, l.rsrcData + 16 + 4) & 0xFFFF;
                      SetField32(b, l.rsrcData + nameTable + 16 + 4, 0x80000000u);
                    },
                    PeError::kUnsupported, "deeper"},
        RefusalCase{"EntryCountsPastTheSection", "package_a.exe",
                    [](Bytes* b, const Layout& l) { SetField16(b, l.rsrcData + 14, 0xFFFF); },
                    PeError::kMalformed, "runs past"},
        RefusalCase{"NoResources", "no_resources.exe", Keep, PeError::kNoResources,
                    "no resource"},
        RefusalCase{"NoPackageResource", "no_package.exe", Keep, PeError::kNoResource,
                    "\"RCBIN\" \"Quillfj\" of language 1041"},
        RefusalCase{"Signed", "package_a.exe",
                    [](Bytes* b, const Layout& l) {
                      SetField32(b, l.optional + 96 + 8 * 4, 0x10000);
                      SetField32(b, l.optional + 96 + 8 * 4 + 4, 0x100);
                    },
                    PeError::kUnsupported, "signed"},
        RefusalCase{"LoadedSectionBehindTheResources", "package_a.exe",
                    [](Bytes* b, const Layout& l) { SetField32(b, l.relocHeader + 36, 0x40000040); },
                    PeError::kUnsupported, "cannot be moved"},
        RefusalCase{"DirectoryBehindTheResources", "package_a.exe",
                    [](Bytes* b, const Layout& l) {
                      // The import table pointed into the relocations, which would move.
                      SetField32(b, l.optional + 96 + 8, Field32(*b, l.optional + 96 + 40));
                    },
                    PeError::kUnsupported, "data directory 1"}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return row.param.name; });

TEST(PeRefusalSweep, EveryTruncationIsRefused) {
  UPD_REQUIRE_PE_FIXTURES();
  const Bytes program = LoadPeFixture("package_a.exe");
  const Bytes package = PatternBytes(64, 2);
  // Every length through the headers and the resource directory, then a stride.
  const Layout layout = LayoutOf(program);
  for (std::size_t length = 0; length < program.size();
       length += length < layout.rsrcData + 0x200 && length > layout.rsrcData - 0x100
                     ? 1
                     : (length < 0x400 ? 1 : 97)) {
    Bytes cut(program.begin(), program.begin() + length);
    Bytes out;
    const PeStatus status = Embed(cut, package, &out);
    ASSERT_FALSE(status.ok()) << "length " << length;
    ASSERT_FALSE(status.reason.empty());
    ASSERT_TRUE(out.empty());
  }
}

// Any single damaged byte in the headers, the resource directory or the relocations is
// either refused or gives a program that reads back with the new package in it.
TEST(PeRefusalSweep, DamagedBytesAreRefusedOrGiveAReadableProgram) {
  UPD_REQUIRE_PE_FIXTURES();
  Bytes program = LoadPeFixture("package_a.exe");
  const Bytes package = PatternBytes(5000, 4);
  PeImage image;
  ASSERT_TRUE(ParsePeImage(program.data(), program.size(), &image).ok());
  const Layout layout = LayoutOf(program);
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < layout.sectionTable + 40 * image.sections.size(); ++i) {
    offsets.push_back(i);
  }
  for (std::size_t i = 0; i < 0x158; ++i) {  // the tree, names and data entries
    offsets.push_back(layout.rsrcData + i);
  }
  const PeSection& reloc = image.sections.back();
  for (std::size_t i = 0; i < 32; ++i) {
    offsets.push_back(reloc.rawPointer + i);
  }
  int accepted = 0;
  for (std::size_t offset : offsets) {
    const std::uint8_t original = program[offset];
    for (std::uint8_t value :
         {std::uint8_t{0x00}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(original ^ 0x80)}) {
      program[offset] = value;
      Bytes out;
      const PeStatus status = Embed(program, package, &out);
      if (status.ok()) {
        ++accepted;
        PeImage result;
        std::vector<PeResourceEntry> entries;
        ASSERT_TRUE(ParsePeImage(out.data(), out.size(), &result).ok()) << offset;
        ASSERT_TRUE(ListPeResources(result, &entries).ok()) << offset;
        bool found = false;
        for (const PeResourceEntry& entry : entries) {
          if (PeResourceMatches(entry, kPackageResourceType, kPatcherResourceName,
                                kPatcherResourceLanguage)) {
            found = !found && Bytes(entry.data, entry.data + entry.size) == package;
          }
        }
        ASSERT_TRUE(found) << "offset " << offset << " value " << int(value);
      } else {
        ASSERT_FALSE(status.reason.empty());
      }
    }
    program[offset] = original;
  }
  // Most header bytes (time stamps, versions, unused fields) do not matter.
  EXPECT_GT(accepted, 0);
}

}  // namespace
