// What the tool says, as an author reads it: verify's counts of fixed and extended records,
// the help texts on what a record does, the JSON of records that have no file of a kind,
// and a folder given where a package is taken.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/extended_builder.h"
#include "tests/support/extended_record_bytes.h"
#include "tests/support/package_builder.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr std::int64_t kOldTime = 1000000000;  // 2001-09-09 01:46:40
constexpr std::int64_t kNewTime = 1100000000;  // 2004-11-09 11:33:20

CommandResult RunTool(const std::string& arguments, const std::string& folder) {
  return RunShellCommand("LC_ALL=C.UTF-8 " + ShellQuote(UPDPKG_PROGRAM) + " " + arguments, folder);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void Put(const TempFolder& root, const std::string& name, const Bytes& bytes, std::int64_t time) {
  const std::string path = root.file(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFileWithTime(path, bytes, time);
}

// ---- verify's counts ------------------------------------------------------------------

// The records of the package p.upk (and p.upk.ext), laid out with its table p.upk.sum and
// the folders old/ (every source, with its old time), new/ (every file restored) and empty/.
// A build puts almost every record into the extended package, so the packages are made
// here record by record.
enum class Layout {
  FixedOnly,     // a.txt from its old version, b.txt without a source: 2 fixed records
  ExtendedOnly,  // tool.exe, its halves swapped: 1 extended record, an empty package
  Both,          // a.txt fixed, tool.exe extended
};

void LayOut(const TempFolder& root, Layout layout) {
  const Bytes oldA = PatternBytes(3000, 1);
  Bytes newA = oldA;
  newA[1000] ^= 0x11;
  const Bytes newB = PatternBytes(500, 2);
  const Bytes oldTool = PatternBytes(4000, 3);
  const std::vector<ExtendedOp> swap = {{ExtendedRunKind::Copy, 2000, 2000, nullptr},
                                        {ExtendedRunKind::Copy, 0, 2000, nullptr}};
  const Bytes newTool = ExtendedTarget(oldTool, swap);
  const auto t = [](std::int64_t time) { return static_cast<std::int32_t>(time); };

  std::vector<TestRecord> fixed;
  std::vector<SumRow> rows;
  if (layout != Layout::ExtendedOnly) {
    fixed.push_back(BlockRecord("a.txt", newA, t(kNewTime), "a.txt", oldA, t(kOldTime)));
    rows.push_back({true, oldA, newA});
    Put(root, "old/a.txt", oldA, kOldTime);
    Put(root, "new/a.txt", newA, kNewTime);
  }
  if (layout == Layout::FixedOnly) {
    fixed.push_back(BlockRecord("b.txt", newB, t(kNewTime), "", {}, 0));
    rows.push_back({false, {}, newB});
    Put(root, "new/b.txt", newB, kNewTime);
  }
  const Bytes package = EncodePackage(fixed);
  WriteFileBytes(root.file("p.upk"), package);
  if (layout == Layout::FixedOnly) {
    WriteFileBytes(root.file("p.upk.sum"), EncodeChecksums(package, rows));
  } else {
    const Bytes extended = ExtendedPackageBytes(
        {RebuildRecordBytes("tool.exe", 4000, t(kNewTime), "tool.exe", 4000, t(kOldTime), swap)});
    WriteFileBytes(root.file("p.upk.ext"), extended);
    WriteFileBytes(root.file("p.upk.sum"),
                   EncodeChecksumsV2(package, rows, extended, {{true, oldTool, newTool}}));
    Put(root, "old/tool.exe", oldTool, kOldTime);
    Put(root, "new/tool.exe", newTool, kNewTime);
  }
  std::filesystem::create_directories(root.file("empty"));
}

struct CountCase {
  const char* label;
  Layout layout;
  const char* folder;  // verified: old (every source there), new (restored), empty
  int status;
  const char* said;  // the summary line, with DIR for the folder's path
};

const CountCase kCounts[] = {
    {"FixedPasses", Layout::FixedOnly, "old", 0, "every source passes in DIR: 2 records\n"},
    {"FixedFails", Layout::FixedOnly, "empty", 1,
     "1 of 2 records would fail their source check in DIR\n"},
    {"FixedRestored", Layout::FixedOnly, "new", 0, "2 of 2 records already restored in DIR\n"},
    {"ExtendedPasses", Layout::ExtendedOnly, "old", 0,
     "every source passes in DIR: 1 extended record\n"},
    {"ExtendedFails", Layout::ExtendedOnly, "empty", 1,
     "1 of 1 extended record would fail their source check in DIR\n"},
    {"ExtendedRestored", Layout::ExtendedOnly, "new", 0,
     "1 of 1 extended record already restored in DIR\n"},
    {"BothPass", Layout::Both, "old", 0,
     "every source passes in DIR: 2 records (1 fixed, 1 extended)\n"},
    {"BothFail", Layout::Both, "empty", 1,
     "2 of 2 records (1 fixed, 1 extended) would fail their source check in DIR\n"},
    {"BothRestored", Layout::Both, "new", 0,
     "2 of 2 records (1 fixed, 1 extended) already restored in DIR\n"},
};

void PrintTo(const CountCase& c, std::ostream* out) {
  *out << c.label;
}

class VerifyCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(VerifyCounts, SayHowManyRecordsOfEachPackagePlainly) {
  const CountCase& c = GetParam();
  TempFolder root;
  LayOut(root, c.layout);
  const CommandResult verify = RunTool(std::string("verify p.upk ") + c.folder, root.path());
  EXPECT_EQ(verify.status, c.status) << verify.out << verify.err;
  std::string said = c.said;
  said.replace(said.find("DIR"), 3, c.folder);
  EXPECT_TRUE(Contains(verify.out, said)) << verify.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyCounts, ::testing::ValuesIn(kCounts),
                         [](const ::testing::TestParamInfo<CountCase>& row) {
                           return std::string(row.param.label);
                         });

// The checksum table's line of check counts the same way.
TEST(CheckCounts, TheTableCountsTheRecordsOfEachPackage) {
  const std::pair<Layout, const char*> cases[] = {
      {Layout::FixedOnly, "p.upk.sum: checksum table of this package, 2 records\n"},
      {Layout::ExtendedOnly,
       "p.upk.sum: checksum table (version 2) of this package and of its extended package, 1 "
       "extended record\n"},
      {Layout::Both,
       "p.upk.sum: checksum table (version 2) of this package and of its extended package, 2 "
       "records (1 fixed, 1 extended)\n"},
  };
  for (const auto& [layout, said] : cases) {
    SCOPED_TRACE(said);
    TempFolder root;
    LayOut(root, layout);
    const CommandResult check = RunTool("check p.upk", root.path());
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_TRUE(Contains(check.out, said)) << check.out;
  }
}

// ---- help texts -------------------------------------------------------------------------

struct HelpCase {
  const char* arguments;
  const char* said;  // part of the help, its lines joined by blanks
};

const HelpCase kHelps[] = {
    // The tool's own help said every record rebuilt a file "byte for byte at the same
    // positions", which the extended package's records do not.
    {"--help",
     "A record of the fixed package, which every restorer reads, copies the old bytes that "
     "stand at the same positions and gives the others literally; a record of the extended "
     "package beside it (where a file's data moved, as in a recompiled program) copies them "
     "from anywhere in the old file"},
    {"build --help", "Refused, with nothing written: a name Windows cannot hold, in either folder"},
    {"list --help", "are null, not 0 and a date in 1970"},
    {"check --help", "The extended package beside it"},
    {"verify --help", "Then the records of the extended package"},
    {"embed --help", "The extended package goes beside it"},
    {"make --help", "its extended package (where the build makes one)"},
    {"extract --help", "its extended package (resource \"RCXBIN\")"},
};

TEST(HelpTexts, SayWhatRecordsDo) {
  TempFolder root;
  for (const HelpCase& c : kHelps) {
    SCOPED_TRACE(c.arguments);
    const CommandResult help = RunTool(c.arguments, root.path());
    EXPECT_EQ(help.status, 0);
    std::string text = help.out;
    std::replace(text.begin(), text.end(), '\n', ' ');
    EXPECT_TRUE(Contains(text, c.said)) << help.out;
    EXPECT_FALSE(Contains(text, "byte for byte at the same positions")) << help.out;
  }
}

// ---- list --json ------------------------------------------------------------------------

// r.bin is new and incompressible (a fixed record without a source), data\lang\a.txt is
// new in a new folder (an extended rebuild without a source, after the folders it needs),
// gone.dll is dropped (retired). A time a record does not have is null, never 1970.
TEST(ListJson, SizesAndTimesARecordDoesNotHaveAreNull) {
  TempFolder root;
  Put(root, "old/keep.txt", PatternBytes(100, 1), kOldTime);
  Put(root, "new/keep.txt", PatternBytes(100, 1), kOldTime);
  Put(root, "old/gone.dll", PatternBytes(600, 2), kOldTime);
  Put(root, "new/r.bin", PatternBytes(2000, 3), kNewTime);
  Put(root, "new/data/lang/a.txt", Bytes(300, 'a'), kNewTime);
  ASSERT_EQ(RunTool("build old new -o p.upk", root.path()).status, 0);
  const CommandResult json = RunTool("list --json p.upk", root.path());
  ASSERT_EQ(json.status, 0) << json.err;
  const char* const kRecords[] = {
      "\"target\": \"r.bin\", \"source\": null, \"new_size\": 2000, \"new_time\": 1100000000, "
      "\"new_time_utc\": \"2004-11-09 11:33:20\", \"source_size\": null, \"source_time\": null, "
      "\"source_time_utc\": null, \"ops\": 1,",
      "\"kind\": \"folder\", \"target\": \"data\", \"source\": null, \"new_size\": null, "
      "\"new_time\": null, \"new_time_utc\": null, \"source_size\": null, \"source_time\": null, "
      "\"source_time_utc\": null,",
      "\"kind\": \"folder\", \"target\": \"data\\\\lang\", \"source\": null, \"new_size\": null, "
      "\"new_time\": null, \"new_time_utc\": null, \"source_size\": null, \"source_time\": null, "
      "\"source_time_utc\": null,",
      "\"kind\": \"rebuild\", \"target\": \"data\\\\lang\\\\a.txt\", \"source\": null, "
      "\"new_size\": 300, \"new_time\": 1100000000, \"new_time_utc\": \"2004-11-09 11:33:20\", "
      "\"source_size\": null, \"source_time\": null, \"source_time_utc\": null,",
      "\"kind\": \"retire\", \"target\": null, \"source\": \"gone.dll\", \"new_size\": null, "
      "\"new_time\": null, \"new_time_utc\": null, \"source_size\": 600, \"source_time\": "
      "1000000000, \"source_time_utc\": \"2001-09-09 01:46:40\",",
  };
  for (const char* record : kRecords) {
    EXPECT_TRUE(Contains(json.out, record)) << record << "\n" << json.out;
  }
  EXPECT_FALSE(Contains(json.out, "1970")) << json.out;
}

// ---- a folder for a package -------------------------------------------------------------

struct FolderCase {
  const char* arguments;  // "product" is a folder
  const char* said;       // on standard error
};

const FolderCase kFolders[] = {
    {"list product",
     "updpkg: product is a folder; list takes a package file (PACKAGE, built by 'updpkg "
     "build') or a patcher (PATCH.exe)\n"},
    {"list --json product", "updpkg: product is a folder; list takes a package file"},
    {"check product", "updpkg: product is a folder; check takes a package file"},
    {"verify product product", "updpkg: product is a folder; verify takes a package file"},
    {"extract product -o p.upk",
     "updpkg: product is a folder; extract takes a patcher (PATCH.exe)\n"},
};

TEST(FolderForAPackage, IsNamedAsAFolderWithWhatTheCommandTakes) {
  TempFolder root;
  Put(root, "product/readme.txt", PatternBytes(10, 1), kOldTime);
  for (const FolderCase& c : kFolders) {
    SCOPED_TRACE(c.arguments);
    const CommandResult run = RunTool(c.arguments, root.path());
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  EXPECT_EQ(ListFolder(root.path()), std::vector<std::string>{"product"});
}

}  // namespace
