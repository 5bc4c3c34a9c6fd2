// The tool as a program: exit statuses and messages of build refusals, usage errors,
// and list, check and verify on good and malformed packages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "package/package_format.h"
#include "tests/support/package_builder.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace {

using ToolRun = CommandResult;

ToolRun RunTool(const std::vector<std::string>& arguments) {
  std::string command = ShellQuote(UPDPKG_PROGRAM);
  for (const std::string& argument : arguments) {
    command += " " + ShellQuote(argument);
  }
  const ToolRun run = RunShellCommand(command);
  // Whatever the input, the tool must end by itself, and never through a sanitizer report.
  EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
  return run;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- build refusals ---------------------------------------------------------

struct Refusal {
  const char* name;
  std::function<void(const TempFolder&)> prepare;  // makes old/ and new/ (and more)
  std::vector<std::string> extra;                  // more arguments
  const char* message;                             // part of the message on stderr
  std::string output = "package.upk";
};

void PrintTo(const Refusal& row, std::ostream* out) {
  *out << row.name;
}

void Folders(const TempFolder& root) {
  ::mkdir(root.file("old").c_str(), 0755);
  ::mkdir(root.file("new").c_str(), 0755);
  WriteFileWithTime(root.file("old/a"), Bytes{1, 2, 3}, 1000000000);
  WriteFileWithTime(root.file("new/a"), Bytes{1, 2, 4}, 1000000000);
}

const Refusal kRefusals[] = {
    {"MoreThan100Records",
     [](const TempFolder& root) {
       Folders(root);
       for (int i = 0; i < 100; ++i) {
         WriteFileBytes(root.file("new/n" + std::to_string(i)), Bytes{1});
       }
     },
     {"--fixed-only"},
     "more than 100 records"},
    {"MoreThan100RecordsFoundByContents",
     [](const TempFolder& root) {
       Folders(root);
       for (int i = 0; i < 100; ++i) {
         WriteFileBytes(root.file("old/n" + std::to_string(i)), Bytes{1});
         WriteFileBytes(root.file("new/n" + std::to_string(i)), Bytes{2});
       }
     },
     {"--fixed-only"},
     "more than 100 records"},
    {"NameOver255Bytes",
     [](const TempFolder& root) {
       Folders(root);
       const std::string folder = root.file("new/" + std::string(200, 'd'));
       ::mkdir(folder.c_str(), 0755);
       WriteFileBytes(folder + "/" + std::string(60, 'f'), Bytes{1});
     },
     {},
     "at most 255 bytes"},
    {"FileOf2GiB",
     [](const TempFolder& root) {
       Folders(root);
       WriteFileBytes(root.file("new/huge"), Bytes());
       std::filesystem::resize_file(root.file("new/huge"), std::uintmax_t{1} << 31);
     },
     {},
     "2 GiB or more"},
    {"TimePast2038",
     [](const TempFolder& root) {
       Folders(root);
       WriteFileWithTime(root.file("new/late"), Bytes{1}, std::int64_t{1} << 31);
     },
     {},
     "does not fit a package time stamp"},
    {"MissingOldFolder",
     [](const TempFolder& root) { ::mkdir(root.file("new").c_str(), 0755); },
     {},
     "cannot read folder"},
    {"NewFolderIsAFile",
     [](const TempFolder& root) {
       ::mkdir(root.file("old").c_str(), 0755);
       WriteFileBytes(root.file("new"), Bytes{1});
     },
     {},
     "is not a folder"},
    {"OutputOverAnInput", Folders, {}, "one of the input files", "new/a"},
    {"MapSourceMissing", Folders, {"--map", "nothing=a"}, "has no file nothing"},
    {"MapReadsAnEarlierTarget",
     [](const TempFolder& root) {
       Folders(root);
       WriteFileBytes(root.file("old/b"), Bytes{7});
       WriteFileBytes(root.file("new/b"), Bytes{8});
       WriteFileBytes(root.file("new/c"), Bytes{9});
     },
     {"--map", "a=b", "--map", "b=c"},
     "written by an earlier --map"},
};

class BuildRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(BuildRefusalTest, RefusesWithAMessageAndWritesNothing) {
  const Refusal& refusal = GetParam();
  TempFolder root;
  refusal.prepare(root);
  const Bytes before =
      FileExists(root.file(refusal.output)) ? ReadFileBytes(root.file(refusal.output)) : Bytes();
  std::vector<std::string> arguments{"build", root.file("old"), root.file("new"), "-o",
                                     root.file(refusal.output)};
  arguments.insert(arguments.end(), refusal.extra.begin(), refusal.extra.end());
  const ToolRun run = RunTool(arguments);
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(Contains(run.err, refusal.message)) << run.err;
  EXPECT_TRUE(Contains(run.err, "no package written")) << run.err;
  if (refusal.output == std::string("package.upk")) {
    EXPECT_FALSE(FileExists(root.file("package.upk")));
  } else {
    EXPECT_EQ(ReadFileBytes(root.file(refusal.output)), before);
  }
  // Nor its checksum table, nor either's temporary file.
  EXPECT_FALSE(FileExists(root.file(refusal.output + ".sum")));
  for (const std::string& name : ListFolder(root.path())) {
    EXPECT_EQ(name.find("package.upk."), std::string::npos) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildRefusalTest, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& param) {
                           return std::string(param.param.name);
                         });

TEST(BuildCommand, WritesThePackageAndWarnsAboutFilesItCannotDelete) {
  TempFolder root;
  Folders(root);
  WriteFileBytes(root.file("old/gone"), Bytes{9});
  // The package may go into one of the input folders (only an existing input file is refused).
  const ToolRun first = RunTool(
      {"build", root.file("old"), root.file("new"), "-o", root.file("old/pkg"), "--fixed-only"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(Contains(first.err, "warning")) << first.err;
  EXPECT_TRUE(Contains(first.err, "gone")) << first.err;
  EXPECT_TRUE(Contains(first.out, "1 record")) << first.out;
  EXPECT_EQ(ReadFileBytes(root.file("old/pkg")).size(),
            static_cast<std::size_t>(kRecordHeaderSize + 5 + 8));
}

// ---- usage ------------------------------------------------------------------

struct Usage {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  const char* message;  // on stdout for help, on stderr for errors
};

void PrintTo(const Usage& row, std::ostream* out) {
  *out << row.name;
}

const Usage kUsages[] = {
    {"NoCommand", {}, 2, "usage: updpkg"},
    {"UnknownCommand", {"bake"}, 2, "unknown command"},
    {"ToolHelp", {"--help"}, 0, "exit status"},
    {"Version", {"--version"}, 0, "updpkg " UPD_PROJECT_VERSION "\n"},
    {"BuildHelp", {"build", "--help"}, 0, "--block 1"},
    {"ListHelp", {"list", "--help"}, 0, "--json"},
    {"CheckHelp", {"check", "--help"}, 0, "well formed"},
    {"VerifyHelp", {"verify", "--help"}, 0, "changing nothing"},
    {"MakeHelpNamesAdmin", {"make", "--help"}, 0, "[--admin]"},
    {"EmbedHelpSaysWhatAdminDoes", {"embed", "--help"}, 0, "says requireAdministrator instead"},
    {"BuildWithoutOutput", {"build", "a", "b"}, 2, "-o PACKAGE"},
    {"ListTwoPackages", {"list", "a", "b"}, 2, "one PACKAGE"},
    {"VerifyNoFolder", {"verify", "a"}, 2, "PACKAGE and DIR"},
    {"CheckMissingPackage", {"check", "/nonexistent/package"}, 3, "cannot open"},
};

class UsageTest : public testing::TestWithParam<Usage> {};

TEST_P(UsageTest, ExitStatusAndMessage) {
  const Usage& usage = GetParam();
  const ToolRun run = RunTool(usage.arguments);
  EXPECT_EQ(run.status, usage.status);
  EXPECT_TRUE(Contains(usage.status == 0 ? run.out : run.err, usage.message)) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, UsageTest, testing::ValuesIn(kUsages),
                         [](const testing::TestParamInfo<Usage>& param) {
                           return std::string(param.param.name);
                         });

// build and make read OLD_DIR NEW_DIR, --block and --map alike, with the same words.
struct BuildArguments {
  const char* name;
  std::vector<std::string> arguments;  // after the command and its -o
  const char* message;
};

const BuildArguments kBuildArguments[] = {
    {"OneFolder", {"a"}, "needs OLD_DIR and NEW_DIR"},
    {"BlockWithoutValue", {"a", "b", "--block"}, "--block needs 8 or 1"},
    {"BadBlock", {"a", "b", "--block", "4"}, "--block takes 8 or 1, not '4'"},
    {"MapWithoutValue", {"a", "b", "--map"}, "--map needs OLD_NAME=NEW_NAME"},
    {"BadMap", {"a", "b", "--map", "x"}, "--map takes OLD_NAME=NEW_NAME, not 'x'"},
    {"UnknownOption", {"a", "b", "--fast"}, "unknown option '--fast'"},
};

void PrintTo(const BuildArguments& row, std::ostream* out) {
  *out << row.name;
}

class BuildArgumentsTest : public testing::TestWithParam<std::tuple<std::string, BuildArguments>> {
};

TEST_P(BuildArgumentsTest, UsageErrorNamesTheCommand) {
  const std::string command = std::get<0>(GetParam());
  const BuildArguments& row = std::get<1>(GetParam());
  std::vector<std::string> arguments = {command, "-o", "out"};
  arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
  const ToolRun run = RunTool(arguments);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, "updpkg " + command + ": ")) << run.err;
  EXPECT_TRUE(Contains(run.err, row.message)) << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildArgumentsTest,
    testing::Combine(testing::Values(std::string("build"), std::string("make")),
                     testing::ValuesIn(kBuildArguments)),
    [](const testing::TestParamInfo<std::tuple<std::string, BuildArguments>>& param) {
      return std::get<0>(param.param) + std::get<1>(param.param).name;
    });

// ---- list, check and verify ---------------------------------------------------

TestRecord GoodRecord() {
  TestRecord record = BlockRecord("a.dat", PatternBytes(20, 1), 1000000000, "a.dat",
                                  PatternBytes(20, 2), 1000003600);
  return record;
}

struct Malformed {
  const char* name;
  std::function<Bytes()> make;
  const char* problem;  // the description check gives
  std::int64_t offset;  // the package offset it gives
};

void PrintTo(const Malformed& row, std::ostream* out) {
  *out << row.name;
}

Bytes WithTrailingBytes() {
  Bytes package = EncodePackage({GoodRecord()});
  package.resize(package.size() + 10, 0);
  return package;
}

TestRecord Changed(const std::function<void(TestRecord&)>& change) {
  TestRecord record = GoodRecord();
  change(record);
  return record;
}

const std::int64_t kSecond = 536 + 5 + 24;  // where the second record starts after GoodRecord()

const Malformed kMalformed[] = {
    {"HeaderCut", [] { return Bytes(100, 0x41); }, "record header runs past", 0},
    {"TrailingBytes", WithTrailingBytes, "record header runs past", kSecond},
    {"OpStreamPastEnd",
     [] {
       return EncodePackage({Changed([](TestRecord& r) {
         r.overrideLength = true;
         r.opStreamLength = 1000;
       })});
     },
     "op stream runs past", 532},
    {"NegativeOpStreamLength",
     [] {
       return EncodePackage({GoodRecord(), Changed([](TestRecord& r) {
                               r.overrideLength = true;
                               r.opStreamLength = -7;
                             })});
     },
     "op-stream length is negative", kSecond + 532},
    {"NegativeLiteralCount",
     [] {
       return EncodePackage({Changed([](TestRecord& r) { r.ops = {TestOp{0, -5, {}}}; })});
     },
     "negative count", 536},
    {"LiteralPastStream",
     [] {
       return EncodePackage({Changed([](TestRecord& r) {
         r.ops = {TestOp{0, 400, Bytes(24, 1)}};
       })});
     },
     "data runs past", 536},
    {"OutputShort",
     [] { return EncodePackage({Changed([](TestRecord& r) { r.ops = {Copy(8)}; })}); },
     "fewer bytes than the new size", 536 + 5},
    {"OutputPastLimit",
     [] { return EncodePackage({Changed([](TestRecord& r) { r.ops = {Copy(200)}; })}); },
     "new size + 100", 536},
    {"CopyPastSourceImage",
     [] {
       return EncodePackage({Changed([](TestRecord& r) {
         r.newSize = 100100;
         r.ops = {Copy(100024)};
       })});
     },
     "source image", 536},
    {"TargetNameUnterminated",
     [] {
       return EncodePackage({Changed([](TestRecord& r) { r.target = std::string(256, 'x'); })});
     },
     "target name has no NUL", 2},
};

class MalformedPackageTest : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedPackageTest, ListCheckAndVerifyReportItWithoutCrashing) {
  const Malformed& malformed = GetParam();
  TempFolder root;
  WriteFileBytes(root.file("bad.upk"), malformed.make());
  WriteFileWithTime(root.file("a.dat"), PatternBytes(20, 2), 1000003600);

  const ToolRun check = RunTool({"check", root.file("bad.upk")});
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Contains(check.out, malformed.problem)) << check.out;
  EXPECT_TRUE(Contains(check.out, "(at package offset " + std::to_string(malformed.offset) + ")"))
      << check.out;
  EXPECT_TRUE(Contains(check.out, "malformed")) << check.out;

  const ToolRun list = RunTool({"list", root.file("bad.upk")});
  EXPECT_EQ(list.status, 1);
  EXPECT_TRUE(Contains(list.err, "malformed")) << list.err;
  EXPECT_TRUE(Contains(list.err, malformed.problem)) << list.err;
  EXPECT_EQ(RunTool({"list", "--json", root.file("bad.upk")}).status, 1);

  const ToolRun verify = RunTool({"verify", root.file("bad.upk"), root.path()});
  EXPECT_EQ(verify.status, 1);
  EXPECT_TRUE(Contains(verify.err, malformed.problem)) << verify.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedPackageTest, testing::ValuesIn(kMalformed),
                         [](const testing::TestParamInfo<Malformed>& param) {
                           return std::string(param.param.name);
                         });

TEST(InspectCommands, ListAndCheckAWellFormedPackage) {
  TempFolder root;
  TestRecord fresh;
  fresh.target = "sub\\fresh.txt";
  fresh.newSize = 3;
  fresh.newTime = 1000000000;
  fresh.ops = {Literal(Bytes{'a', 'b', 'c'})};
  WriteFileBytes(root.file("good.upk"), EncodePackage({GoodRecord(), fresh}));

  const ToolRun check = RunTool({"check", root.file("good.upk")});
  EXPECT_EQ(check.status, 0);
  EXPECT_TRUE(Contains(check.out, "well formed, 2 records")) << check.out;

  const ToolRun list = RunTool({"list", root.file("good.upk")});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_TRUE(Contains(list.out, "2001-09-09 01:46:40 (1000000000)")) << list.out;
  EXPECT_TRUE(Contains(list.out, "2001-09-09 02:46:40 (1000003600)")) << list.out;
  EXPECT_TRUE(Contains(list.out, "sub\\fresh.txt")) << list.out;
  EXPECT_TRUE(Contains(list.out, "total: 2 records")) << list.out;

  const ToolRun json = RunTool({"list", "--json", root.file("good.upk")});
  EXPECT_EQ(json.status, 0);
  EXPECT_TRUE(Contains(json.out, "\"target\": \"sub\\\\fresh.txt\", \"source\": null")) << json.out;
  EXPECT_TRUE(Contains(json.out, "\"new_time_utc\": \"2001-09-09 01:46:40\"")) << json.out;
  EXPECT_TRUE(Contains(json.out, "\"well_formed\": true")) << json.out;
}

// The 8-byte blocks write past a file's end, which the restore cuts off: the rows count
// only what lands in the file (copied + literal = the new size), the total the rest apart.
TEST(InspectCommands, ListCountsTheBytesPastAFilesEndApart) {
  TempFolder root;
  TestRecord tail;
  tail.target = "tail.dat";
  tail.source = "tail.dat";
  tail.newSize = 12;
  tail.newTime = 1000000000;
  tail.sourceSize = 16;
  tail.sourceTime = 1000000000;
  tail.ops = {Literal(PatternBytes(8, 3)), Copy(8)};
  WriteFileBytes(root.file("tail.upk"), EncodePackage({tail}));

  const ToolRun list = RunTool({"list", root.file("tail.upk")});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_TRUE(Contains(list.out, "2           4           8\n")) << list.out;
  EXPECT_TRUE(Contains(list.out,
                       "12 new bytes, 2 ops, 4 copied, 8 literal (and 4 past the "
                       "files' ends, which the restore cuts off)\n"))
      << list.out;
  const ToolRun json = RunTool({"list", "--json", root.file("tail.upk")});
  EXPECT_TRUE(Contains(json.out,
                       "\"copied_bytes\": 4, \"literal_bytes\": 8, "
                       "\"past_end_bytes\": 4"))
      << json.out;
}

struct VerifyCase {
  const char* name;
  std::int64_t sourceTime;  // time of a.dat in the folder (the record expects 1000003600)
  std::size_t sourceSize;
  int status;
  const char* message;
};

void PrintTo(const VerifyCase& row, std::ostream* out) {
  *out << row.name;
}

const VerifyCase kVerifyCases[] = {
    {"Matches", 1000003600, 20, 0, "source a.dat passes"},
    {"WholeHoursApart", 1000003600 - 47 * 3600, 20, 0, "source a.dat passes"},
    {"FortyEightHoursApart", 1000003600 + 48 * 3600, 20, 1, "expects 2001-09-09 02:46:40"},
    {"SizeDiffers", 1000003600, 21, 1, "has 21 bytes, the record expects 20"},
    {"Missing", 0, 0, 1, "source a.dat is missing"},
};

class VerifyTest : public testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyTest, ReportsEachSourceAndChangesNothing) {
  const VerifyCase& c = GetParam();
  TempFolder root;
  ::mkdir(root.file("dir").c_str(), 0755);
  TestRecord fresh;
  fresh.target = "fresh";
  fresh.newSize = 1;
  fresh.ops = {Literal(Bytes{1})};
  WriteFileBytes(root.file("p.upk"), EncodePackage({GoodRecord(), fresh}));
  if (c.sourceSize > 0) {
    WriteFileWithTime(root.file("dir/a.dat"), PatternBytes(c.sourceSize, 2), c.sourceTime);
  }
  const auto before = ListFolder(root.file("dir"));
  const ToolRun run = RunTool({"verify", root.file("p.upk"), root.file("dir")});
  EXPECT_EQ(run.status, c.status);
  EXPECT_TRUE(Contains(run.out, c.message)) << run.out;
  EXPECT_TRUE(Contains(run.out, "record 1: fresh: no source")) << run.out;
  EXPECT_EQ(ListFolder(root.file("dir")), before);
  if (c.sourceSize > 0) {
    EXPECT_EQ(FileModifiedTime(root.file("dir/a.dat")), c.sourceTime);
    EXPECT_EQ(ReadFileBytes(root.file("dir/a.dat")), PatternBytes(c.sourceSize, 2));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyTest, testing::ValuesIn(kVerifyCases),
                         [](const testing::TestParamInfo<VerifyCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(VerifyCommand, FollowsSourcesThatEarlierRecordsWriteOrConsume) {
  TempFolder root;
  ::mkdir(root.file("dir").c_str(), 0755);
  WriteFileWithTime(root.file("dir/a.dat"), PatternBytes(20, 2), 1000003600);
  // Record 1 renames a.dat to b.dat; record 2 then needs a.dat, which is gone; record 3
  // reads b.dat as record 1 wrote it.
  TestRecord rename = GoodRecord();
  rename.target = "b.dat";
  TestRecord again = GoodRecord();
  TestRecord chained = BlockRecord("c.dat", PatternBytes(20, 5), 1000000000, "b.dat",
                                   PatternBytes(20, 1), 1000000000);
  WriteFileBytes(root.file("p.upk"), EncodePackage({rename, again, chained}));
  const ToolRun run = RunTool({"verify", root.file("p.upk"), root.file("dir")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.out, "record 0: b.dat: source a.dat passes")) << run.out;
  EXPECT_TRUE(Contains(run.out, "record 1: a.dat: source a.dat is consumed by record 0"))
      << run.out;
  EXPECT_TRUE(
      Contains(run.out, "record 2: c.dat: source b.dat is written by record 0 first: passes"))
      << run.out;
}

}  // namespace
