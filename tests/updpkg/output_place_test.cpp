// What -o may replace: a regular file or nothing. A device, a folder, a pipe, or a link
// to one of them is refused with nothing written, so that a root user who names
// /dev/full keeps the device node.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace {

struct Place {
  const char* name;
  // Makes whatever stands at the output (when anything) and returns the output path.
  std::function<std::string(const TempFolder&)> prepare;
  mode_t kind;  // S_IFCHR, S_IFDIR...: what stat must still find there afterwards
  bool link;    // the output path is a symbolic link, which must stay one
};

void PrintTo(const Place& row, std::ostream* out) {
  *out << row.name;
}

const Place kRefused[] = {
    {"DevFull", [](const TempFolder&) { return std::string("/dev/full"); }, S_IFCHR, false},
    {"DevNull", [](const TempFolder&) { return std::string("/dev/null"); }, S_IFCHR, false},
    {"Folder",
     [](const TempFolder& root) {
       const std::string path = root.file("out");
       ::mkdir(path.c_str(), 0755);
       return path;
     },
     S_IFDIR, false},
    {"Fifo",
     [](const TempFolder& root) {
       const std::string path = root.file("out");
       ::mkfifo(path.c_str(), 0644);
       return path;
     },
     S_IFIFO, false},
    {"LinkToDevNull",
     [](const TempFolder& root) {
       const std::string path = root.file("out");
       EXPECT_EQ(::symlink("/dev/null", path.c_str()), 0);
       return path;
     },
     S_IFCHR, true},
};

CommandResult Build(const TempFolder& root, const std::string& output,
                    const std::string& extra = "") {
  return RunShellCommand(ShellQuote(UPDPKG_PROGRAM) + " build " + ShellQuote(root.file("old")) +
                         " " + ShellQuote(root.file("new")) + " -o " + ShellQuote(output) + extra);
}

void LayOutFolders(const TempFolder& root) {
  ASSERT_EQ(::mkdir(root.file("old").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(root.file("new").c_str(), 0755), 0);
  WriteFileWithTime(root.file("old/a"), PatternBytes(100, 1), 1000000000);
  WriteFileWithTime(root.file("new/a"), PatternBytes(100, 2), 1000000000);
}

// The entries of a folder that begin with `prefix`: a temporary output left behind.
std::vector<std::string> Leftovers(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& name : ListFolder(folder)) {
    if (name.rfind(prefix, 0) == 0 && name != prefix) {
      found.push_back(name);
    }
  }
  return found;
}

class RefusedOutput : public testing::TestWithParam<Place> {};

TEST_P(RefusedOutput, BuildRefusesAndLeavesItAsItWas) {
  const Place& place = GetParam();
  TempFolder root;
  LayOutFolders(root);
  const std::string output = place.prepare(root);
  const CommandResult run = Build(root, output);
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_NE(run.err.find(output + " is not a regular file"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no package written"), std::string::npos) << run.err;

  struct stat info;
  ASSERT_EQ(::stat(output.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & S_IFMT, place.kind);
  struct stat link;
  ASSERT_EQ(::lstat(output.c_str(), &link), 0);
  EXPECT_EQ(S_ISLNK(link.st_mode), place.link);
  const std::string folder = output.substr(0, output.rfind('/'));
  const std::string leaf = output.substr(output.rfind('/') + 1);
  EXPECT_EQ(Leftovers(folder, leaf), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Places, RefusedOutput, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<Place>& param) {
                           return std::string(param.param.name);
                         });

TEST(OutputPlace, ARegularFileIsReplacedAndALinkToNothingTakesTheFile) {
  TempFolder root;
  LayOutFolders(root);
  WriteFileBytes(root.file("earlier.upk"), Bytes(10, 'x'));
  ASSERT_EQ(::symlink(root.file("nowhere").c_str(), root.file("dangling.upk").c_str()), 0);
  for (const char* name : {"earlier.upk", "dangling.upk"}) {
    SCOPED_TRACE(name);
    const CommandResult run = Build(root, root.file(name), " --fixed-only");
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes written = ReadFileBytes(root.file(name));
    EXPECT_GT(written.size(), 536u);
    EXPECT_EQ(written[0], 'D');
    EXPECT_EQ(written[1], 'F');
  }
}

}  // namespace
