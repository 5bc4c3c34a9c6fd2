// scripts/compare-folders: the verdict of each file's line and the exit status agree
// with what really differs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr std::int64_t kTime = 1100000000;

struct Case {
  const char* name;
  std::function<void(const TempFolder&)> change;  // changes b/ after it was made equal to a/
  int status;
  const char* fileLine;  // the end of changed.bin's line; empty when no line is expected
};

void PrintTo(const Case& row, std::ostream* out) {
  *out << row.name;
}

const Case kCases[] = {
    {"Equal", [](const TempFolder&) {}, 0, "  same"},
    {"BytesDiffer",
     [](const TempFolder& root) {
       WriteFileWithTime(root.file("b/changed.bin"), Bytes{1, 2, 4}, kTime);
     },
     1, "  DIFFERENT: bytes differ"},
    {"TimeDiffers",
     [](const TempFolder& root) {
       WriteFileWithTime(root.file("b/changed.bin"), Bytes{1, 2, 3}, kTime + 3600);
     },
     1, "  DIFFERENT: time differs, expected 2004-11-09T12:33:20Z"},
    {"BothDiffer",
     [](const TempFolder& root) {
       WriteFileWithTime(root.file("b/changed.bin"), Bytes{9}, kTime + 3600);
     },
     1, "  DIFFERENT: bytes differ; time differs, expected 2004-11-09T12:33:20Z"},
    {"NamesDiffer",
     [](const TempFolder& root) { WriteFileWithTime(root.file("b/extra"), Bytes{1}, kTime); }, 1,
     ""},
};

class CompareFolders : public testing::TestWithParam<Case> {};

TEST_P(CompareFolders, EachLineTellsWhatDiffers) {
  const Case& c = GetParam();
  TempFolder root;
  for (const char* folder : {"a", "b", "a/sub", "b/sub"}) {
    ASSERT_EQ(::mkdir(root.file(folder).c_str(), 0755), 0);
  }
  for (const char* side : {"a/", "b/"}) {
    WriteFileWithTime(root.file(std::string(side) + "changed.bin"), Bytes{1, 2, 3}, kTime);
    WriteFileWithTime(root.file(std::string(side) + "sub/kept.txt"), Bytes{7}, kTime);
  }
  c.change(root);
  const CommandResult run =
      RunShellCommand(ShellQuote(UPD_SOURCE_DIR "/scripts/compare-folders") + " a b", root.path());
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  if (c.fileLine[0] != '\0') {
    // The whole line, to its end: a verdict followed by "same" would not match.
    const std::string head = "  changed.bin                   3 bytes  2004-11-09T11:33:20Z";
    EXPECT_NE(run.out.find(head + c.fileLine + "\n"), std::string::npos) << run.out;
    // The file left alone is called the same whatever happened to the other one.
    EXPECT_NE(run.out.find("  sub/kept.txt                  1 bytes  2004-11-09T11:33:20Z  same\n"),
              std::string::npos)
        << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareFolders, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
