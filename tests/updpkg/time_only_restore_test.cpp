// Files whose bytes stayed the same but whose time changed, the whole way: the package
// that updpkg builds from two folders, restored by upd into a copy of the old folder,
// gives every file its new time; with --skip-time-only the files keep their old times.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>

#include "tests/support/package_builder.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr std::int64_t kOldTime = 1000000000;
constexpr std::int64_t kNewTime = 1200000000;

struct File {
  Bytes oldBytes;
  Bytes newBytes;
};

// Sizes on and off the 8-byte blocks, an empty file, and a file that really changed
// beside them.
const std::map<std::string, File> kFiles = {
    {"block.bin", {PatternBytes(4096, 1), PatternBytes(4096, 1)}},
    {"odd.dat", {PatternBytes(70001, 2), PatternBytes(70001, 2)}},
    {"empty", {Bytes(), Bytes()}},
    {"changed.txt", {PatternBytes(300, 3), PatternBytes(300, 4)}},
};

struct Case {
  const char* name;
  std::vector<std::string> options;
  bool timeOnlyRestored;  // whether the files with the same bytes get the new time
};

void PrintTo(const Case& row, std::ostream* out) {
  *out << row.name;
}

const Case kCases[] = {
    {"Block8", {"--block", "8"}, true},
    {"Block1", {"--block", "1"}, true},
    {"SkipTimeOnly", {"--skip-time-only"}, false},
};

class TimeOnlyRestore : public testing::TestWithParam<Case> {};

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  std::string command = "LC_ALL=C.UTF-8 " + ShellQuote(program);
  for (const std::string& argument : arguments) {
    command += " " + ShellQuote(argument);
  }
  return RunShellCommand(command, "", "");
}

TEST_P(TimeOnlyRestore, TheRestoredFolderCarriesTheNewTimes) {
  const Case& c = GetParam();
  TempFolder root;
  for (const char* folder : {"old", "new", "product"}) {
    ASSERT_EQ(::mkdir(root.file(folder).c_str(), 0755), 0);
  }
  for (const auto& [name, file] : kFiles) {
    WriteFileWithTime(root.file("old/" + name), file.oldBytes, kOldTime);
    WriteFileWithTime(root.file("product/" + name), file.oldBytes, kOldTime);
    WriteFileWithTime(root.file("new/" + name), file.newBytes, kNewTime);
  }
  std::vector<std::string> build = {"build", root.file("old"), root.file("new"), "-o",
                                    root.file("p.upk")};
  build.insert(build.end(), c.options.begin(), c.options.end());
  // The fixed package alone: the records and the restore this test follows.
  build.push_back("--fixed-only");
  const CommandResult built = RunProgram(UPDPKG_PROGRAM, build);
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_NE(built.out.find(c.timeOnlyRestored ? "4 records" : "1 record"), std::string::npos)
      << built.out;
  if (c.timeOnlyRestored) {
    EXPECT_NE(built.err.find("3 records only set a new time, their bytes are the same: "
                             "block.bin, empty, odd.dat"),
              std::string::npos)
        << built.err;
  }

  const CommandResult restored =
      RunProgram(UPD_PROGRAM, {"--package", root.file("p.upk"), "--dir", root.file("product")});
  EXPECT_EQ(restored.status, 0) << restored.out << restored.err;
  for (const auto& [name, file] : kFiles) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFileBytes(root.file("product/" + name)), file.newBytes);
    const bool timeOnly = file.oldBytes == file.newBytes;
    EXPECT_EQ(FileModifiedTime(root.file("product/" + name)),
              timeOnly && !c.timeOnlyRestored ? kOldTime : kNewTime);
  }
  // No backup is left behind.
  EXPECT_EQ(ListFolder(root.file("product")),
            (std::vector<std::string>{"block.bin", "changed.txt", "empty", "odd.dat"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeOnlyRestore, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
