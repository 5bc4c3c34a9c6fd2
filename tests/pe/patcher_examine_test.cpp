// list, check, verify and extract given a patcher: they see the package it carries, as
// they would see the package file itself, and a program without one is named as such.
#include <gtest/gtest.h>

#include "tests/pe/pe_fixture.h"
#include "tests/support/package_builder.h"
#include "tests/support/shell_command.h"
#include "tools/pe/package_resource.h"
#include "tools/pe/pe_resources.h"

namespace {

class PatcherInspection : public ::testing::Test {
 protected:
  // Each test gets old and product with the same data.bin and time, and new with data.bin changed
  // at one byte plus an added new.txt; from these build makes patch.upk and its checksum table,
  // and embed puts both into patch.exe.
  void SetUp() override {
    UPD_REQUIRE_PE_FIXTURES();
    WriteFileBytes(work.file("upd.exe"), LoadPeFixture("package_a.exe"));
    for (const char* folder : {"old", "new", "product"}) {
      ASSERT_EQ(::mkdir(work.file(folder).c_str(), 0755), 0);
    }
    source = PatternBytes(4000, 5);
    Bytes changed = source;
    // XOR with 0x55 always changes the byte, so data.bin surely differs between old and new.
    changed[100] ^= 0x55;
    WriteFileWithTime(work.file("old/data.bin"), source, 900000000);
    WriteFileWithTime(work.file("product/data.bin"), source, 900000000);
    WriteFileWithTime(work.file("new/data.bin"), changed, 1000000000);
    WriteFileWithTime(work.file("new/new.txt"), PatternBytes(300, 6), 1000000000);
    // The package and its checksum table beside it, which embed puts into the patcher.
    ASSERT_EQ(Updpkg("build old new -o patch.upk --fixed-only").status, 0);
    package = ReadFileBytes(work.file("patch.upk"));
    sums = ReadFileBytes(work.file("patch.upk.sum"));
    // An empty table here would leave the checksum-table checks in the tests below with nothing to
    // compare.
    ASSERT_FALSE(sums.empty());
    ASSERT_EQ(Updpkg("embed patch.upk -o patch.exe --stub upd.exe").status, 0);
  }

  CommandResult Updpkg(const std::string& arguments) {
    return RunShellCommand("LC_ALL=C '" UPDPKG_BINARY "' " + arguments, work.path());
  }

  TempFolder work;
  Bytes source;
  Bytes package;
  Bytes sums;
};

// Each search resumes after the text just put in, so a replacement that contains the searched text
// is not replaced again.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (std::size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

// Everything each command says of the package and its checksum table, whichever file
// carried them: the file's own name, where the table lies and the patcher's own lines
// (its title, its caption, whether it is an undo and whether it asks for administrator
// rights) aside.
std::string WithoutFileName(std::string text, const std::string& name) {
  // The order matters: "patch.upk.sum" first becomes "FILE.sum", then "TABLE"; "patch.exe
  // (resource RCSUM)" becomes "FILE (resource RCSUM)", then "TABLE", so both ways of naming the
  // table read the same.
  ReplaceAll(&text, name, "FILE");
  ReplaceAll(&text, "FILE.sum", "TABLE");
  ReplaceAll(&text, "FILE (resource RCSUM)", "TABLE");
  // Only the first line starting with each prefix is removed, through its newline.
  for (const char* line : {"title: ", "caption: ", "undo: ", "runs as: "}) {
    const std::size_t at = text.find(line);
    if (at != std::string::npos) {
      text.erase(at, text.find('\n', at) + 1 - at);
    }
  }
  return text;
}

TEST_F(PatcherInspection, CommandsSeeThePackageThePatcherCarries) {
  for (const char* command : {"list", "list --json", "check", "verify"}) {
    // verify is the only command given a folder, the product copy of old.
    const std::string folder = std::string(command) == "verify" ? " product" : "";
    const CommandResult fromPackage = Updpkg(std::string(command) + " patch.upk" + folder);
    const CommandResult fromPatcher = Updpkg(std::string(command) + " patch.exe" + folder);
    EXPECT_EQ(fromPackage.status, 0) << command << fromPackage.err;
    EXPECT_EQ(fromPatcher.status, 0) << command << fromPatcher.err;
    EXPECT_EQ(WithoutFileName(fromPatcher.out, "patch.exe"),
              WithoutFileName(fromPackage.out, "patch.upk"))
        << command;
  }
  // The package file has no title; a patcher shows its own, or that it has none.
  EXPECT_NE(Updpkg("list patch.exe").out.find("title: (none"), std::string::npos);
  EXPECT_EQ(Updpkg("list patch.upk").out.find("title:"), std::string::npos);
  EXPECT_NE(Updpkg("list --json patch.exe").out.find("\"title\": null"), std::string::npos);
  // Two records, the changed data.bin and the added new.txt, and the size of patch.upk as read in
  // SetUp.
  EXPECT_NE(Updpkg("check patch.exe")
                .out.find("patch.exe: well formed, 2 records, " + std::to_string(package.size()) +
                          " bytes"),
            std::string::npos);
}

TEST_F(PatcherInspection, ExtractWritesThePackageByteForByte) {
  const CommandResult result = Updpkg("extract patch.exe -o back.upk");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFileBytes(work.file("back.upk")), package);
  EXPECT_EQ(ReadFileBytes(work.file("back.upk.sum")), sums);
  // Nothing else is left beside them.
  EXPECT_EQ(ListFolder(work.path()),
            (std::vector<std::string>{"back.upk", "back.upk.sum", "new", "old", "patch.exe",
                                      "patch.upk", "patch.upk.sum", "product", "upd.exe"}));
  // Over an earlier file of that name too.
  WriteFileBytes(work.file("back.upk"), Bytes(7, 'x'));
  ASSERT_EQ(Updpkg("extract patch.exe --output back.upk").status, 0);
  EXPECT_EQ(ReadFileBytes(work.file("back.upk")), package);
}

// A checksum table travels beside the package and comes out beside it, as PACKAGE.sum.
TEST_F(PatcherInspection, ExtractWritesTheChecksumTableBesideThePackage) {
  const Bytes patcher = ReadFileBytes(work.file("patch.exe"));
  const Bytes table = PatternBytes(77, 9);
  Bytes withTable;
  // kPut stores a 77-byte table as the checksum resource, so the extracted table must be this one
  // and not build's.
  ASSERT_TRUE(EditPeResources(patcher.data(), patcher.size(),
                              {{PeEditKind::kPut, kChecksumResourceType, kPatcherResourceName,
                                kPatcherResourceLanguage, table.data(),
                                static_cast<std::uint32_t>(table.size())}},
                              &withTable)
                  .ok());
  WriteFileBytes(work.file("summed.exe"), withTable);
  const CommandResult result = Updpkg("extract summed.exe -o back.upk");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFileBytes(work.file("back.upk")), package);
  EXPECT_EQ(ReadFileBytes(work.file("back.upk.sum")), table);
  // Neither file is placed over the patcher, by either name.
  EXPECT_EQ(Updpkg("extract summed.exe -o summed.exe").status, 3);
  ASSERT_EQ(::rename(work.file("summed.exe").c_str(), work.file("x.sum").c_str()), 0);
  // Renamed to x.sum, the patcher would be overwritten by the table output x.sum; this is refused,
  // and x.sum keeps its bytes.
  EXPECT_EQ(Updpkg("extract x.sum -o x").status, 3);
  EXPECT_EQ(ReadFileBytes(work.file("x.sum")), withTable);
}

struct NoPackageCase {
  const char* name;
  const char* file;  // laid into the work folder as input.exe
  const char* message;
};

void PrintTo(const NoPackageCase& row, std::ostream* out) {
  *out << row.name;
}

// Cuts the program to the optional header's offset plus 8 bytes, so its start still parses as the
// headers of a Windows program.
Bytes CutHeaders() {
  Bytes program = LoadPeFixture("package_a.exe");
  PeImage image;
  EXPECT_TRUE(ParsePeImage(program.data(), program.size(), &image).ok());
  // The section table and everything after it gone: the headers still say "PE".
  program.resize(image.optionalOffset + 8);
  return program;
}

const NoPackageCase kNoPackage[] = {
    {"ProgramWithoutThePackageResource", "no_package.exe",
     "a Windows program without a package (no resource \"RCBIN\" \"Quillfj\" of language 1041)"},
    {"ProgramWithoutResources", "no_resources.exe", "a Windows program without a package"},
    {"CutHeaders", nullptr, "it has the headers of a Windows program, but"},
};

class PatcherWithoutPackage : public PatcherInspection,
                              public ::testing::WithParamInterface<NoPackageCase> {};

// Every reading command must exit with 1, name input.exe and give the row's message on standard
// error, print nothing on standard output, and leave no out.upk.
TEST_P(PatcherWithoutPackage, EveryCommandSaysSoAndExitsWithProblems) {
  const NoPackageCase& c = GetParam();
  WriteFileBytes(work.file("input.exe"), c.file != nullptr ? LoadPeFixture(c.file) : CutHeaders());
  for (const char* command : {"list input.exe", "list --json input.exe", "check input.exe",
                              "verify input.exe product", "extract input.exe -o out.upk"}) {
    const CommandResult result = Updpkg(command);
    EXPECT_EQ(result.status, 1) << command;
    EXPECT_NE(result.err.find("input.exe: "), std::string::npos) << command << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << command << result.err;
    EXPECT_TRUE(result.out.empty()) << command << result.out;
  }
  EXPECT_FALSE(FileExists(work.file("out.upk")));
}

INSTANTIATE_TEST_SUITE_P(Cases, PatcherWithoutPackage, ::testing::ValuesIn(kNoPackage),
                         [](const ::testing::TestParamInfo<NoPackageCase>& row) {
                           return std::string(row.param.name);
                         });

struct ExtractRefusal {
  const char* name;
  const char* arguments;
  int status;
  const char* message;
};

void PrintTo(const ExtractRefusal& row, std::ostream* out) {
  *out << row.name;
}

// Status 1 for an input that is no Windows program, 2 for a usage error, 3 for an output or input
// file the tool cannot use.
const ExtractRefusal kExtractRefusals[] = {
    {"PackageFileIsNoPatcher", "extract patch.upk -o out.upk", 1, "is not a Windows program"},
    {"OutputIsThePatcher", "extract patch.exe -o patch.exe", 3, "is patch.exe itself"},
    {"OutputFolderMissing", "extract patch.exe -o nowhere/out.upk", 3,
     "cannot create a file beside nowhere/out.upk"},
    {"NoOutput", "extract patch.exe", 2, "extract needs -o PACKAGE"},
    {"TwoPatchers", "extract patch.exe upd.exe -o out.upk", 2, "needs one PATCH.exe"},
    {"MissingPatcher", "extract gone.exe -o out.upk", 3, "cannot open gone.exe"},
};

class ExtractRefused : public PatcherInspection,
                       public ::testing::WithParamInterface<ExtractRefusal> {};

// Each refusal must leave the folder listing and the bytes of patch.exe as they were.
TEST_P(ExtractRefused, MessageStatusAndNothingWritten) {
  const ExtractRefusal& c = GetParam();
  const Bytes patcher = ReadFileBytes(work.file("patch.exe"));
  const std::vector<std::string> before = ListFolder(work.path());
  const CommandResult result = Updpkg(c.arguments);
  EXPECT_EQ(result.status, c.status);
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  EXPECT_EQ(ListFolder(work.path()), before);
  EXPECT_EQ(ReadFileBytes(work.file("patch.exe")), patcher);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractRefused, ::testing::ValuesIn(kExtractRefusals),
                         [](const ::testing::TestParamInfo<ExtractRefusal>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
