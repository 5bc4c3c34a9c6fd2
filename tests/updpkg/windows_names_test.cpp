// Names Windows cannot hold, through the package tool as an author runs it: build refuses
// them by name before writing anything, check and verify report them in a package made
// elsewhere, two names Windows takes as one are refused, and a rename that only changes
// the case is one record from the old name to the new.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/package_builder.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"
#include "tests/support/windows_names.h"

namespace {

CommandResult RunTool(const std::vector<std::string>& arguments, const std::string& folder = "") {
  std::string command = ShellQuote(UPDPKG_PROGRAM);
  for (const std::string& argument : arguments) {
    command += " " + ShellQuote(argument);
  }
  return RunShellCommand(command, folder);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A package name (code page 932, '\' between folders) laid into a folder of the host.
void Lay(const std::string& folder, const std::string& name, const Bytes& bytes) {
  std::string host = OnDisk(name);
  for (char& c : host) {
    c = c == '\\' ? '/' : c;
  }
  const std::string path = folder + "/" + host;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFileWithTime(path, bytes, 1000000000);
}

// A product whose new version adds one file under `name`.
void NewFileNamed(const TempFolder& root, const std::string& name) {
  Lay(root.file("old"), "keep.txt", {1, 2, 3});
  Lay(root.file("new"), "keep.txt", {1, 2, 3});
  Lay(root.file("new"), name, {4, 5, 6});
}

class BuildNames : public ::testing::TestWithParam<WindowsNameCase> {};

TEST_P(BuildNames, ANameWindowsCannotHoldIsRefusedBeforeAnythingIsWritten) {
  const WindowsNameCase& c = GetParam();
  TempFolder root;
  NewFileNamed(root, c.name);
  const CommandResult run = RunTool(
      {"build", root.file("old"), root.file("new"), "-o", root.file("p.upk"), "--fixed-only"});
  if (c.problem == WindowsNameProblem::None) {
    EXPECT_EQ(run.status, 0) << run.err;
    const CommandResult list = RunTool({"list", root.file("p.upk")});
    EXPECT_TRUE(Contains(list.out, OnDisk(c.name))) << list.out;
    return;
  }
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_TRUE(Contains(run.err, ": Windows cannot hold the name ")) << run.err;
  EXPECT_TRUE(Contains(run.err, DescribeWindowsNameProblem(c.problem))) << run.err;
  EXPECT_TRUE(Contains(run.err, "; rename it in " + root.file("new") + " and build again"))
      << run.err;
  EXPECT_FALSE(FileExists(root.file("p.upk")));
  EXPECT_FALSE(FileExists(root.file("p.upk.sum")));
  EXPECT_EQ(ListFolder(root.path()), (std::vector<std::string>{"new", "old"}));
}

INSTANTIATE_TEST_SUITE_P(Names, BuildNames, ::testing::ValuesIn(kWindowsNameCases),
                         [](const ::testing::TestParamInfo<WindowsNameCase>& row) {
                           return std::string(row.param.label);
                         });

struct TwinCase {
  const char* label;
  const char* first;
  const char* second;
  bool twins;
};

void PrintTo(const TwinCase& c, std::ostream* out) {
  *out << c.label;
}

class BuildTwins : public ::testing::TestWithParam<TwinCase> {};

TEST_P(BuildTwins, TwoNamesWindowsTakesAsOneAreRefused) {
  const TwinCase& c = GetParam();
  for (const char* version : {"old", "new"}) {
    SCOPED_TRACE(version);
    TempFolder root;
    Lay(root.file("old"), "keep.txt", {1});
    Lay(root.file("new"), "keep.txt", {2});
    Lay(root.file(version), c.first, {3});
    Lay(root.file(version), c.second, {4});
    const CommandResult run = RunTool(
        {"build", root.file("old"), root.file("new"), "-o", root.file("p.upk"), "--fixed-only"});
    EXPECT_EQ(run.status, c.twins ? 3 : 0) << run.err;
    EXPECT_EQ(Contains(run.err, "which Windows takes as one name"), c.twins) << run.err;
    EXPECT_EQ(FileExists(root.file("p.upk")), !c.twins);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, BuildTwins,
    ::testing::Values(TwinCase{"Case", "readme.txt", "README.txt", true},
                      TwinCase{"FullWidthCase", "ａｂｃ.txt", "ＡＢＣ.txt", true},
                      TwinCase{"Greek", "α.txt", "Α.txt", true},
                      TwinCase{"Cyrillic", "д.txt", "Д.txt", true},
                      TwinCase{"FolderCase", "data\\a.txt", "DATA\\a.txt", true},
                      TwinCase{"FoldersOfOtherFiles", "data\\a.txt", "DATA\\b.txt", true},
                      TwinCase{"FileAndFolder", "data", "DATA\\b.txt", true},
                      TwinCase{"OneFolderTwoFiles", "data\\a.txt", "data\\b.txt", false},
                      TwinCase{"HalfAndFullWidth", "abc.txt", "ａｂｃ.txt", false},
                      TwinCase{"Katakana", "ソ.txt", "ゾ.txt", false}),
    [](const ::testing::TestParamInfo<TwinCase>& row) { return std::string(row.param.label); });

// readme.txt becomes README.txt: on Windows the new name replaces the old file, so the
// package holds one record from the one to the other, and no file "stays".
TEST(BuildNames, ARenameThatOnlyChangesTheCaseIsOneRecord) {
  TempFolder root;
  Lay(root.file("old"), "readme.txt", {1, 2, 3});
  Lay(root.file("new"), "README.txt", {1, 2, 3, 4});
  const CommandResult run = RunTool(
      {"build", root.file("old"), root.file("new"), "-o", root.file("p.upk"), "--fixed-only"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(Contains(run.out + run.err, "stays")) << run.out << run.err;
  const CommandResult list = RunTool({"list", "--json", root.file("p.upk")});
  EXPECT_TRUE(Contains(list.out, "\"target\": \"README.txt\", \"source\": \"readme.txt\""))
      << list.out;
  EXPECT_TRUE(Contains(list.out, "\"records\": 1")) << list.out;

  // Restored, the folder holds the new name alone.
  ASSERT_EQ(RunShellCommand("cp -a old product", root.path()).status, 0);
  const CommandResult restore =
      RunShellCommand(ShellQuote(UPD_PROGRAM) + " --package " + ShellQuote(root.file("p.upk")),
                      root.file("product"));
  EXPECT_EQ(restore.status, 0) << restore.out;
  EXPECT_EQ(ListFolder(root.file("product")), std::vector<std::string>{"README.txt"});
}

// A package made elsewhere (by hand here) with a device name and a trailing dot: check
// and verify say which records the restorer refuses.
TEST(CheckNames, CheckAndVerifyReportNamesWindowsCannotHold) {
  TempFolder root;
  const Bytes package = EncodePackage({BlockRecord("aux.txt", {1, 2}, 1000000000, "", {}, 0),
                                       BlockRecord("ok.txt", {3}, 1000000000, "", {}, 0),
                                       BlockRecord("trail.", {4}, 1000000000, "", {}, 0)});
  WriteFileBytes(root.file("p.upk"), package);
  ::mkdir(root.file("product").c_str(), 0755);

  const CommandResult check = RunTool({"check", root.file("p.upk")});
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Contains(check.out, "record 0: Windows cannot hold the name aux.txt")) << check.out;
  EXPECT_TRUE(Contains(check.out, "record 2: Windows cannot hold the name trail.")) << check.out;
  EXPECT_FALSE(Contains(check.out, "record 1:")) << check.out;
  EXPECT_TRUE(Contains(check.out, "2 records have names the restorer refuses")) << check.out;

  const CommandResult verify = RunTool({"verify", root.file("p.upk"), root.file("product")});
  EXPECT_EQ(verify.status, 1);
  EXPECT_TRUE(Contains(verify.out, "record 0: aux.txt: Windows cannot hold the name aux.txt"))
      << verify.out;
  EXPECT_TRUE(Contains(verify.out, "2 of 3 records would fail")) << verify.out;
}

}  // namespace
