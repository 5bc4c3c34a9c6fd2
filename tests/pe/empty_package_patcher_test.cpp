// An update whose only file was recompiled: its record goes into the extended package and
// the fixed package is empty. However the patcher is made, it carries that empty package as
// a resource of 0 bytes in place of the stub's, and every command that reads a patcher
// takes it as one: a program without the resource would be "a Windows program without a
// package".
#include <gtest/gtest.h>
#include <sys/stat.h>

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

struct Making {
  const char* label;
  const char* commands;  // run in the work folder; they write patch.exe
  bool sums;             // the patcher carries the checksum table
};

const Making kMakings[] = {
    {"Make", "make old new -o patch.exe --stub upd.exe", true},
    {"MakeWithoutSums", "make old new -o patch.exe --stub upd.exe --no-sums", false},
    {"BuildThenEmbed", "build old new -o p.upk && $UPDPKG embed p.upk -o patch.exe --stub upd.exe",
     true},
};

void PrintTo(const Making& making, std::ostream* out) {
  *out << making.label;
}

// What a command that reads the patcher must say of it.
struct Reading {
  const char* command;  // patch.exe and the folder follow as the command needs them
  const char* said;     // part of standard output
};

const Reading kReadings[] = {
    {"list patch.exe", "total: 0 records, 0 bytes;"},
    {"list patch.exe", "   0  rebuild  tool.exe  tool.exe      153000  "},
    {"list --json patch.exe", "\"size\": 0, \"well_formed\": true, \"records\": [\n]"},
    {"check patch.exe", "patch.exe: well formed, 0 records, 0 bytes\n"},
    {"check patch.exe", "well formed extended package, 1 record (1 rebuild, 0 folder, 0 retire)"},
    {"verify patch.exe old", "extended record 0: rebuild tool.exe: source tool.exe passes"},
    {"extract patch.exe -o x.upk", "x.upk: 0 bytes"},
};

class EmptyPackagePatcher : public ::testing::TestWithParam<Making> {
 protected:
  void SetUp() override {
    UPD_REQUIRE_PE_FIXTURES();
    // The stub carries a package of its own, which must not stay.
    WriteFileBytes(work.file("upd.exe"), LoadPeFixture("package_a.exe"));
    for (const char* folder : {"old", "new"}) {
      ASSERT_EQ(::mkdir(work.file(folder).c_str(), 0755), 0);
    }
    old = PatternBytes(150000, 21);
    recompiled = PatternBytes(3000, 22);
    recompiled.insert(recompiled.end(), old.begin(), old.end());
    WriteFileWithTime(work.file("old/tool.exe"), old, kOldTime);
    WriteFileWithTime(work.file("new/tool.exe"), recompiled, kNewTime);
    const CommandResult made = Updpkg(GetParam().commands);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    patcher = ReadFileBytes(work.file("patch.exe"));
  }

  CommandResult Updpkg(const std::string& arguments) {
    return RunShellCommand("UPDPKG='" UPDPKG_BINARY "'; LC_ALL=C $UPDPKG " + arguments,
                           work.path());
  }

  TempFolder work;
  Bytes old;
  Bytes recompiled;
  Bytes patcher;
};

TEST_P(EmptyPackagePatcher, CarriesThePackageAsAResourceOfNoBytes) {
  std::vector<std::string> packages;
  bool extended = false;
  bool sums = false;
  for (const std::string& line : ResourceListing(patcher)) {
    if (line.rfind("RCBIN QUILLFJ 1041 ", 0) == 0) {
      packages.push_back(line);
    }
    extended = extended || line.rfind("RCXBIN QUILLFJ 1041 ", 0) == 0;
    sums = sums || line.rfind("RCSUM QUILLFJ 1041 ", 0) == 0;
  }
  EXPECT_EQ(packages, std::vector<std::string>{"RCBIN QUILLFJ 1041 0 0"});
  EXPECT_TRUE(extended);
  EXPECT_EQ(sums, GetParam().sums);
}

TEST_P(EmptyPackagePatcher, EveryCommandReadsIt) {
  for (const Reading& reading : kReadings) {
    SCOPED_TRACE(reading.command);
    const CommandResult result = Updpkg(reading.command);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, reading.said)) << result.out;
  }
  // extract gave back what the patcher carries: the empty package and the extended one.
  EXPECT_TRUE(ReadFileBytes(work.file("x.upk")).empty());
  EXPECT_FALSE(ReadFileBytes(work.file("x.upk.ext")).empty());
  EXPECT_EQ(FileExists(work.file("x.upk.sum")), GetParam().sums);
}

TEST_P(EmptyPackagePatcher, TheConsoleRestorerRestoresFromIt) {
  ASSERT_EQ(RunShellCommand("cp -a old product", work.path()).status, 0);
  const CommandResult run = RunShellCommand(
      "LC_ALL=C.UTF-8 '" UPD_BINARY "' --package patch.exe --dir product </dev/null", work.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(ReadFileBytes(work.file("product/tool.exe")), recompiled);
  EXPECT_EQ(FileModifiedTime(work.file("product/tool.exe")), kNewTime);
}

INSTANTIATE_TEST_SUITE_P(Ways, EmptyPackagePatcher, ::testing::ValuesIn(kMakings),
                         [](const ::testing::TestParamInfo<Making>& row) {
                           return std::string(row.param.label);
                         });

}  // namespace
