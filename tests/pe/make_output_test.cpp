// What updpkg make tells its author: every record of the package it put into the patcher,
// in the lines build gives, and, for an output inside one of the two versions' folders,
// the output named as given (the build would meet its own temporary file there).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/pe/pe_fixture.h"
#include "tests/support/shell_command.h"

namespace {

constexpr std::int64_t kOldTime = 1000000000;
constexpr std::int64_t kNewTime = 1100000000;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The lines of the record listing: "  fixed ..." and "  extended ...".
std::vector<std::string> RecordLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) {
    if (line.rfind("  fixed ", 0) == 0 || line.rfind("  extended ", 0) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

class MakeOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    UPD_REQUIRE_PE_FIXTURES();
    WriteFileBytes(work.file("upd.exe"), LoadPeFixture("package_a.exe"));
    // A file changed in place, one recompiled, a new one in a new folder, a dropped one.
    Bytes changed = PatternBytes(40000, 1);
    changed[30000] ^= 0x21;
    const Bytes tool = PatternBytes(120000, 2);
    Bytes recompiled = PatternBytes(2000, 3);
    recompiled.insert(recompiled.end(), tool.begin(), tool.end());
    Put("old/a.dat", PatternBytes(40000, 1), kOldTime);
    Put("new/a.dat", changed, kNewTime);
    Put("old/tool.exe", tool, kOldTime);
    Put("new/tool.exe", recompiled, kNewTime);
    Put("new/data/lang/ja.txt", PatternBytes(700, 4), kNewTime);
    Put("old/gone.dll", PatternBytes(600, 5), kOldTime);
    Put("new/sub/keep.txt", PatternBytes(10, 6), kNewTime);
    Put("old/sub/keep.txt", PatternBytes(10, 6), kNewTime);
  }

  void Put(const std::string& name, const Bytes& bytes, std::int64_t time) {
    std::filesystem::create_directories(std::filesystem::path(work.file(name)).parent_path());
    WriteFileWithTime(work.file(name), bytes, time);
  }

  CommandResult Updpkg(const std::string& arguments) {
    return RunShellCommand("LC_ALL=C '" UPDPKG_BINARY "' " + arguments, work.path());
  }

  TempFolder work;
};

TEST_F(MakeOutput, ListsTheRecordsAsBuildDoes) {
  struct Case {
    const char* options;  // of both
    const char* trial;    // of make
    std::size_t records;
  };
  // With --fixed-only every record is a fixed one, and the new folder's file has no folder
  // to go into: the trial would fail on it.
  const Case cases[] = {
      {"", "", 6}, {" --fixed-only", " --no-trial", 3}, {" --block 1 --no-sums", "", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const CommandResult build = Updpkg(std::string("build old new -o p.upk") + c.options);
    ASSERT_EQ(build.status, 0) << build.err;
    const CommandResult make =
        Updpkg(std::string("make old new -o patch.exe --stub upd.exe") + c.options + c.trial);
    ASSERT_EQ(make.status, 0) << make.err;
    const std::vector<std::string> built = RecordLines(build.out);
    EXPECT_EQ(built.size(), c.records) << build.out;
    EXPECT_EQ(RecordLines(make.out), built) << make.out;
  }
}

TEST_F(MakeOutput, AnOutputInsideAVersionsFolderIsNamedAsGiven) {
  struct Case {
    const char* options;
    const char* said;
  };
  const Case cases[] = {
      {"-o new/patch.exe",
       "the output new/patch.exe lies in new, the new version's folder, which the build reads "
       "as the product's files; write it elsewhere"},
      {"-o new/sub/patch.exe", "the output new/sub/patch.exe lies in new, the new version's"},
      {"-o new/none/patch.exe", "the output new/none/patch.exe lies in new, the new version's"},
      {"-o old/patch.exe", "the output old/patch.exe lies in old, the old version's folder"},
      {"-o patch.exe --undo new/undo.exe", "the output new/undo.exe lies in new, the new"},
      {"-o patch.exe --undo old/sub/undo.exe", "the output old/sub/undo.exe lies in old, the old"},
  };
  const std::string before = RunShellCommand("find . | sort", work.path()).out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const CommandResult make = Updpkg(std::string("make old new --stub upd.exe ") + c.options);
    EXPECT_EQ(make.status, 3);
    EXPECT_TRUE(Contains(make.err, "updpkg: refused, no program written: " + std::string(c.said)))
        << make.err;
    EXPECT_FALSE(Contains(make.err, ".tmp")) << make.err;
    EXPECT_EQ(RunShellCommand("find . | sort", work.path()).out, before);
  }
}

}  // namespace
