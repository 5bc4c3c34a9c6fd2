// list, check and verify with the extended package beside a package (PACKAGE.ext): its
// records listed after the fixed ones, each way it can be malformed named with its
// record, the names the restorer refuses, the version 2 checksum table bound to both
// packages or not, and the dry run of its sources, folders and files to retire.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "package/checksum_table.h"
#include "package/extended_package.h"
#include "tests/support/extended_record_bytes.h"
#include "tests/support/package_builder.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace {

// File times as 32-bit values, the type the record helpers take.
constexpr std::int32_t kOldTime = 1100000000;
constexpr std::int32_t kNewTime = 1200000000;

CommandResult RunTool(const std::vector<std::string>& arguments) {
  // LC_ALL=C runs the tool in the C locale, so the fixed English messages and numbers compared
  // below do not vary with the machine's locale.
  std::string command = "LC_ALL=C " + ShellQuote(UPDPKG_PROGRAM);
  for (const std::string& argument : arguments) {
    command += " " + ShellQuote(argument);
  }
  return RunShellCommand(command);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The product folder old/ and a package p.upk of one fixed record (a.txt changed in
// place), with p.upk.ext beside it:
//   0 rebuild game.dat from game.dat: 500 literal bytes, then the source's second half,
//     its first 2000 bytes with a few changed (adds), and 1000 bytes copied
//   1 folder  data\lang
//   2 rebuild data\lang\ja.txt, no source: 40 literal bytes
//   3 retire  old.dll
//   4 rebuild b.txt from a.txt, which the fixed record wrote first
struct World {
  // Owns the temporary folder; everything the World writes lives under it.
  TempFolder root;
  Bytes game = PatternBytes(6000, 11);
  Bytes dll = PatternBytes(900, 12);
  Bytes oldA = PatternBytes(100, 13);
  // Set in the constructor: oldA with 0x11 XORed into byte 7.
  Bytes newA;
  Bytes inserted = PatternBytes(500, 14);
  // The add data for game.dat, zero except at bytes 3 and 1999, so only a few of the 2000 added
  // bytes change.
  Bytes diff = Bytes(2000, 0);
  Bytes ja = PatternBytes(40, 15);
  // The four runs of extended record 0, and then the new bytes they produce.
  std::vector<ExtendedOp> gameOps;
  Bytes gameNew;
  // The fixed package's bytes, kept for building checksum tables.
  Bytes package;
  // The extended records' bytes in file order. Offset and Replace work from this list, so it must
  // match what is on disk.
  std::vector<Bytes> records;

  World() {
    newA = oldA;
    newA[7] ^= 0x11;
    diff[3] = 1;
    diff[1999] = 0xFF;
    // The runs in order: 500 literal bytes from inserted; 3000 copied from source offset 3000;
    // 2000 added at source offset 0 with diff; 1000 copied from offset 2000. That makes 500 + 3000
    // + 2000 + 1000 = 6500 new bytes.
    gameOps = {{ExtendedRunKind::Literal, 0, 500, inserted.data()},
               {ExtendedRunKind::Copy, 3000, 3000, nullptr},
               {ExtendedRunKind::Add, 0, 2000, diff.data()},
               {ExtendedRunKind::Copy, 2000, 1000, nullptr}};
    // The expected new game.dat, computed from the source and the runs.
    gameNew = ExtendedTarget(game, gameOps);
    ::mkdir(root.file("old").c_str(), 0755);
    WriteFileWithTime(Product("game.dat"), game, kOldTime);
    WriteFileWithTime(Product("old.dll"), dll, kOldTime);
    WriteFileWithTime(Product("a.txt"), oldA, kOldTime);
    package = EncodePackage({BlockRecord("a.txt", newA, kNewTime, "a.txt", oldA, kOldTime)});
    WriteFileBytes(Package(), package);
    // Five records in the order of the comment above; record 2 has an empty source name and zero
    // source size and time because it has no source.
    records = {RebuildRecordBytes("game.dat", static_cast<std::int32_t>(gameNew.size()), kNewTime,
                                  "game.dat", 6000, kOldTime, gameOps),
               FolderRecordBytes("data\\lang"),
               RebuildRecordBytes("data\\lang\\ja.txt", 40, kNewTime, "", 0, 0,
                                  {{ExtendedRunKind::Literal, 0, 40, ja.data()}}),
               RetireRecordBytes("old.dll", 900, kOldTime),
               RebuildRecordBytes("b.txt", 100, kNewTime, "a.txt", 100, kNewTime,
                                  {{ExtendedRunKind::Copy, 0, 100, nullptr}})};
    WriteExtended(ExtendedPackageBytes(records));
  }

  std::string Product(const std::string& name) const { return root.file("old/" + name); }
  std::string Package() const { return root.file("p.upk"); }
  std::string Extended() const { return root.file("p.upk.ext"); }
  std::string Sums() const { return root.file("p.upk.sum"); }
  Bytes ExtendedBytes() const { return ReadFileBytes(Extended()); }
  void WriteExtended(const Bytes& bytes) const { WriteFileBytes(Extended(), bytes); }

  // A record's byte offset is the extended header followed by every earlier record back to back.
  // Offset(0) is kExtendedHeaderSize, which the expected messages give as offset 12; Offset(5) is
  // the end of the last record.
  std::size_t Offset(std::size_t record) const {
    std::size_t offset = kExtendedHeaderSize;
    for (std::size_t i = 0; i < record; ++i) {
      offset += records[i].size();
    }
    return offset;
  }
  // Record `index` replaced, the others as they were.
  void Replace(std::size_t index, const Bytes& record) {
    records[index] = record;
    WriteExtended(ExtendedPackageBytes(records));
  }

  // The version 2 table of the package and `extended`.
  Bytes TableV2(const Bytes& extended) const {
    return EncodeChecksumsV2(package, {{true, oldA, newA}}, extended,
                             {{true, game, gameNew},
                              {false, {}, {}},
                              {false, {}, ja},
                              {true, dll, {}},
                              {true, newA, newA}});
  }
};

// Offsets as decimal text, for building expected messages.
std::string Text(std::size_t number) {
  return std::to_string(number);
}

// ---- malformed extended packages ----------------------------------------------

struct MalformedCase {
  // spoil changes the World before the commands run; line builds the expected message after
  // spoiling, so offsets follow any replaced record.
  const char* name;
  void (*spoil)(World& world);
  // What check, list and verify all say: which record, where, and what.
  std::string (*line)(const World& world);
};

void PrintTo(const MalformedCase& row, std::ostream* out) {
  *out << row.name;
}

// Overwrites one little-endian 32-bit field of the extended file, leaving every other byte as it
// was.
void PutField(World& world, std::size_t at, std::int32_t value) {
  Bytes bytes = world.ExtendedBytes();
  PutInt32LE(bytes, at, value);
  world.WriteExtended(bytes);
}

// Overwrites a single byte of the extended file.
void SetByte(World& world, std::size_t at, std::uint8_t value) {
  Bytes bytes = world.ExtendedBytes();
  bytes[at] = value;
  world.WriteExtended(bytes);
}

const MalformedCase kMalformed[] = {
    {"CopyPastTheSource",
     [](World& w) {
       // 20 bytes copied from offset 5990 of a 6000-byte source run to 6010, ten bytes past its
       // end.
       w.Replace(0, RebuildRecordBytes("game.dat", 20, kNewTime, "game.dat", 6000, kOldTime,
                                       {{ExtendedRunKind::Copy, 5990, 20, nullptr}}));
     },
     [](const World&) {
       return std::string("extended record 0 at offset 12: a copy reaches outside its source");
     }},
    {"AddBeforeTheSource",
     [](World& w) {
       // A raw record whose op is ExtendedOpBytes(1, 20, -1), with 20 bytes of add data; the
       // report uses the same wording as a copy outside the source.
       w.Replace(0, RawRebuildRecordBytes("game.dat", 20, "game.dat", 6000,
                                          ExtendedOpBytes(1, 20, -1), Bytes(20, 0), {}));
     },
     [](const World&) {
       return std::string("extended record 0 at offset 12: a copy reaches outside its source");
     }},
    {"StreamLengthThatOverflows", [](World& w) { PutField(w, w.Offset(2) + 28, 0x7FFFFFF0); },
     [](const World& w) {
       return "extended record 2 at offset " + Text(w.Offset(2)) + ": it ends inside a record";
     }},
    {"NegativeStreamLength", [](World& w) { PutField(w, w.Offset(0) + 24, -1); },
     [](const World&) {
       return std::string("extended record 0 at offset 12: a negative size or stream length");
     }},
    {"StreamThatInflatesPastItsOps",
     [](World& w) {
       // The single op takes 20 literal bytes, but the literal stream holds 60.
       w.Replace(0, RawRebuildRecordBytes("game.dat", 20, "game.dat", 6000, ExtendedOpBytes(2, 20),
                                          {}, PatternBytes(60, 3)));
     },
     [](const World&) {
       return std::string("extended record 0 at offset 12: a stream holds more than its ops take");
     }},
    {"StreamShortOfItsOps",
     [](World& w) {
       // The same op, but the literal stream holds only 10 of the 20 bytes it takes.
       w.Replace(0, RawRebuildRecordBytes("game.dat", 20, "game.dat", 6000, ExtendedOpBytes(2, 20),
                                          {}, PatternBytes(10, 3)));
     },
     [](const World&) {
       return std::string(
           "extended record 0 at offset 12: the ops take more bytes than a stream holds");
     }},
    {"OpsShortOfTheNewSize",
     [](World& w) {
       // The ops make 40 bytes while the head claims 41.
       w.Replace(2, RawRebuildRecordBytes("data\\lang\\ja.txt", 41, "", 0, ExtendedOpBytes(2, 40),
                                          {}, PatternBytes(40, 15)));
     },
     [](const World& w) {
       return "extended record 2 at offset " + Text(w.Offset(2)) +
              ": the ops end below the new size";
     }},
    {"OpsPastTheNewSize",
     [](World& w) {
       // The head claims 39 while the ops make 40.
       w.Replace(2, RawRebuildRecordBytes("data\\lang\\ja.txt", 39, "", 0, ExtendedOpBytes(2, 40),
                                          {}, PatternBytes(40, 15)));
     },
     [](const World& w) {
       return "extended record 2 at offset " + Text(w.Offset(2)) +
              ": the ops make more than the new size";
     }},
    {"OpOfNoKind",
     [](World& w) {
       // An op of kind 3, which the reader does not accept.
       w.Replace(2, RawRebuildRecordBytes("data\\lang\\ja.txt", 40, "", 0, ExtendedOpBytes(3, 40),
                                          {}, {}));
     },
     [](const World& w) {
       return "extended record 2 at offset " + Text(w.Offset(2)) + ": an op that is no op";
     }},
    {"DamagedStream",
     // The control stream's zlib header: no stream inflates without it.
     [](World& w) { SetByte(w, w.Offset(0) + kExtendedRecordHeadSize + 16, 0x00); },
     [](const World&) {
       return std::string("extended record 0 at offset 12: a compressed stream is damaged");
     }},
    {"CountPastItsLimit", [](World& w) { PutField(w, 8, kExtendedRecordLimit + 1); },
     [](const World&) {
       return std::string(
           "extended package head at offset 0: its record count is outside 0 to 65536");
     }},
    {"CountPastItsRecords", [](World& w) { PutField(w, 8, 6); },
     [](const World& w) {
       return "extended record 5 at offset " + Text(w.Offset(5)) + ": it ends inside a record";
     }},
    {"BytesAfterTheLastRecord",
     [](World& w) {
       // One zero byte after the last record.
       Bytes bytes = w.ExtendedBytes();
       bytes.push_back(0);
       w.WriteExtended(bytes);
     },
     [](const World& w) {
       return "extended package, after its last record at offset " + Text(w.Offset(5)) +
              ": bytes follow its last record";
     }},
    {"CutShort",
     [](World& w) {
       Bytes bytes = w.ExtendedBytes();
       // Losing the last 5 bytes leaves record 4 incomplete.
       bytes.resize(bytes.size() - 5);
       w.WriteExtended(bytes);
     },
     [](const World& w) {
       return "extended record 4 at offset " + Text(w.Offset(4)) + ": it ends inside a record";
     }},
    {"Empty", [](World& w) { w.WriteExtended({}); },
     [](const World&) {
       return std::string("extended package head at offset 0: it ends inside a record");
     }},
    {"WrongMagic", [](World& w) { SetByte(w, 0, 'X'); },
     [](const World&) {
       return std::string("extended package head at offset 0: it is not an extended package");
     }},
    {"UnknownVersion", [](World& w) { PutField(w, 4, kExtendedVersion + 1); },
     [](const World&) {
       return std::string(
           "extended package head at offset 0: it has a version this program does not read");
     }},
    {"UnknownKind", [](World& w) { SetByte(w, w.Offset(1), 7); },
     [](const World& w) {
       return "extended record 1 at offset " + Text(w.Offset(1)) + ": a record of an unknown kind";
     }},
    {"FolderWithData", [](World& w) { PutField(w, w.Offset(1) + 4, 5); },
     [](const World& w) {
       return "extended record 1 at offset " + Text(w.Offset(1)) +
              ": a record that makes a folder or retires a file carries data";
     }},
    {"NulInAName", [](World& w) { SetByte(w, w.Offset(3) + kExtendedRecordHeadSize + 2, 0); },
     [](const World& w) {
       return "extended record 3 at offset " + Text(w.Offset(3)) +
              ": a record's names do not fit its kind";
     }},
};

class ExtendedMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(ExtendedMalformed, CheckListAndVerifyNameTheRecordAndRefuse) {
  const MalformedCase& c = GetParam();
  // A fresh World per case, so each spoil starts from intact files.
  World world;
  c.spoil(world);
  // Built after spoiling, because Replace can move later records' offsets.
  const std::string line = c.line(world);
  // The folder's contents before any command, to show afterwards that none of the commands wrote
  // or removed anything.
  const std::vector<std::string> before = ListFolder(world.root.path());
  const CommandResult check = RunTool({"check", world.Package()});
  EXPECT_EQ(check.status, 1) << check.out << check.err;
  // check prints the record's line on standard output and still reports the fixed package as fine.
  EXPECT_TRUE(Contains(check.out, line)) << check.out;
  EXPECT_TRUE(Contains(check.out, "p.upk.ext: malformed extended package")) << check.out;
  // The fixed package is fine and said so.
  EXPECT_TRUE(Contains(check.out, "p.upk: well formed, 1 record")) << check.out;
  // The empty string means no option; otherwise --json goes right after list.
  for (const char* json : {"", "--json"}) {
    std::vector<std::string> arguments = {"list", world.Package()};
    if (*json != '\0') {
      arguments.insert(arguments.begin() + 1, json);
    }
    const CommandResult list = RunTool(arguments);
    EXPECT_EQ(list.status, 1) << json << list.out << list.err;
    // In both formats list reports the problem on standard error and exits 1.
    EXPECT_TRUE(Contains(list.err, line)) << json << list.err;
  }
  const CommandResult verify = RunTool({"verify", world.Package(), world.root.file("old")});
  EXPECT_EQ(verify.status, 1) << verify.out << verify.err;
  EXPECT_TRUE(Contains(verify.err, line)) << verify.err;
  // verify stops before reporting on any source.
  EXPECT_TRUE(verify.out.empty()) << verify.out;
  EXPECT_EQ(ListFolder(world.root.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtendedMalformed, testing::ValuesIn(kMalformed),
                         [](const testing::TestParamInfo<MalformedCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(ExtendedCheck, NamesEveryRecordThatFails) {
  World world;
  // Record 0 is changed in the list only; the Replace that follows writes both changes to disk
  // together.
  world.records[0] = RebuildRecordBytes("game.dat", 20, kNewTime, "game.dat", 6000, kOldTime,
                                        {{ExtendedRunKind::Copy, 5990, 20, nullptr}});
  world.Replace(2, RawRebuildRecordBytes("data\\lang\\ja.txt", 41, "", 0, ExtendedOpBytes(2, 40),
                                         {}, PatternBytes(40, 15)));
  const CommandResult check = RunTool({"check", world.Package()});
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Contains(check.out, "extended record 0 at offset 12: a copy reaches outside"))
      << check.out;
  EXPECT_TRUE(Contains(check.out, "extended record 2 at offset " + Text(world.Offset(2)) +
                                      ": the ops end below the new size"))
      << check.out;
  // check's summary counts both problems.
  EXPECT_TRUE(Contains(check.out, "malformed extended package: 2 problems")) << check.out;
  // list shows every record, each bad one marked.
  const CommandResult list = RunTool({"list", world.Package()});
  // list still shows every record; each bad one is followed by a line with an exclamation mark and
  // its problem.
  EXPECT_TRUE(Contains(list.out, "  ! a copy reaches outside its source\n")) << list.out;
  EXPECT_TRUE(Contains(list.out, "  ! the ops end below the new size\n")) << list.out;
  EXPECT_TRUE(Contains(list.out, "retire ")) << list.out;
}

// ---- well formed: what list shows ----------------------------------------------

// The compressed stream lengths as the record's head gives them.
std::int32_t HeadField(const Bytes& record, std::size_t at) {
  return static_cast<std::int32_t>(record[at] | (record[at + 1] << 8) | (record[at + 2] << 16) |
                                   (static_cast<std::uint32_t>(record[at + 3]) << 24));
}

// build writes the extended package's streams in LZMA2 (version 3), or with --zlib in
// zlib (version 1), which restorers made before LZMA2 read; list says which.
TEST(ExtendedBuildCommand, StreamsAreLzma2UnlessZlibIsAsked) {
  TempFolder root;
  ::mkdir(root.file("old").c_str(), 0755);
  ::mkdir(root.file("new").c_str(), 0755);
  // The new data.bin is the old one rotated by 10000 bytes: its second half first, then its first
  // half.
  const Bytes old = PatternBytes(20000, 31);
  Bytes moved(old.begin() + 10000, old.end());
  moved.insert(moved.end(), old.begin(), old.begin() + 10000);
  WriteFileWithTime(root.file("old/data.bin"), old, kOldTime);
  WriteFileWithTime(root.file("new/data.bin"), moved, kNewTime);
  // A second small record: with LZMA2 the two join one block.
  WriteFileWithTime(root.file("old/more.bin"), Bytes(old.begin(), old.begin() + 9000), kOldTime);
  WriteFileWithTime(root.file("new/more.bin"), Bytes(moved.begin(), moved.begin() + 9000),
                    kNewTime);
  // The same folders are built once with the default coder and once with --zlib, overwriting p.upk
  // each time.
  for (const bool zlib : {false, true}) {
    SCOPED_TRACE(zlib ? "--zlib" : "default");
    std::vector<std::string> build = {"build", root.file("old"), root.file("new"), "-o",
                                      root.file("p.upk")};
    if (zlib) {
      build.push_back("--zlib");
    }
    const CommandResult built = RunTool(build);
    ASSERT_EQ(built.status, 0) << built.err;
    const Bytes extended = ReadFileBytes(root.file("p.upk.ext"));
    ASSERT_GE(extended.size(), 8u);
    // Byte 4 of the extended file, where the version field starts: 4 by default, 1 with --zlib.
    EXPECT_EQ(extended[4], zlib ? 1 : 4);
    // Only the default build reports the two records sharing one block.
    EXPECT_EQ(Contains(built.out, "  2 of them share the streams of 1 block: "), !zlib)
        << built.out;
    const CommandResult json = RunTool({"list", "--json", root.file("p.upk")});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(Contains(json.out, zlib ? "\"coder\": \"zlib\"" : "\"coder\": \"lzma2\""))
        << json.out;
    // The JSON marks records as in a block only for the LZMA2 build.
    EXPECT_EQ(Contains(json.out, "\"in_block\": true"), !zlib) << json.out;
    const CommandResult list = RunTool({"list", root.file("p.upk")});
    EXPECT_EQ(Contains(list.out, "  lzma2 block\n"), !zlib) << list.out;
    // Both builds pass check.
    EXPECT_EQ(RunTool({"check", root.file("p.upk")}).status, 0);
  }
}

// A block whose first record is damaged: the records after it cannot be read either, which
// check says once, as one problem with the first.
TEST(ExtendedBuildCommand, ADamagedBlockIsOneProblemWithTheRecordsAfterItInOneLine) {
  TempFolder root;
  ::mkdir(root.file("old").c_str(), 0755);
  ::mkdir(root.file("new").c_str(), 0755);
  // Three files, each one its old bytes rotated by 4000.
  for (int i = 0; i < 3; ++i) {
    const Bytes old = PatternBytes(9000, 40 + i);
    Bytes moved(old.begin() + 4000, old.end());
    moved.insert(moved.end(), old.begin(), old.begin() + 4000);
    const std::string name = "f" + std::to_string(i) + ".bin";
    WriteFileWithTime(root.file("old/" + name), old, kOldTime);
    WriteFileWithTime(root.file("new/" + name), moved, kNewTime);
  }
  ASSERT_EQ(RunTool({"build", root.file("old"), root.file("new"), "-o", root.file("p.upk")}).status,
            0);
  Bytes extended = ReadFileBytes(root.file("p.upk.ext"));
  // A default build, so byte 4 is 4 and the records share a block.
  ASSERT_EQ(extended[4], 4);
  // A byte of the first record's control stream, which holds the whole block's ops.
  extended[static_cast<std::size_t>(kExtendedHeaderSize + kExtendedRecordHeadSize + 2 * 6 + 3)] ^=
      0x5A;
  WriteFileBytes(root.file("p.upk.ext"), extended);
  const CommandResult check = RunTool({"check", root.file("p.upk")});
  EXPECT_EQ(check.status, 1);
  // Record 0, at offset 12, is reported as malformed.
  EXPECT_TRUE(Contains(check.out, "extended record 0 at offset 12: ")) << check.out;
  // Records 1 and 2 share one line as a range, rather than getting one line each.
  EXPECT_TRUE(Contains(check.out, "extended records 1 to 2 from offset ")) << check.out;
  EXPECT_TRUE(
      Contains(check.out, ": not readable, record 0 before them in their block is malformed\n"))
      << check.out;
  // The whole block counts as one problem.
  EXPECT_TRUE(Contains(check.out, "malformed extended package: 1 problem; ")) << check.out;
}

TEST(ExtendedList, ShowsEachRecordAfterTheFixedOnesInTextAndJson) {
  World world;
  const CommandResult list = RunTool({"list", world.Package()});
  ASSERT_EQ(list.status, 0) << list.err;
  // The fixed section's total line must come before the extended section's head.
  const std::size_t fixed = list.out.find("total: 1 record");
  // The head line gives the extended file's path, its record count and its size in bytes.
  const std::size_t extended = list.out.find("extended: " + world.Extended() + ", 5 records, " +
                                             Text(world.ExtendedBytes().size()) + " bytes\n");
  ASSERT_NE(fixed, std::string::npos) << list.out;
  ASSERT_NE(extended, std::string::npos) << list.out;
  EXPECT_LT(fixed, extended);
  const Bytes& game = world.records[0];
  // The records of this world are written with zlib, as a package of version 1 or 2 is.
  const std::string streams = "zlib " + Text(HeadField(game, 20)) + "+" +
                              Text(HeadField(game, 24)) + "+" + Text(HeadField(game, 28));
  // copied 3000 + 1000, added 2000, literal 500 of 6500 new bytes.
  EXPECT_TRUE(Contains(list.out, "   0  rebuild  game.dat          game.dat        6500  "))
      << list.out;
  // The same counts again: 4000 copied, 2000 added, 500 literal.
  EXPECT_TRUE(Contains(list.out, "        4000        2000         500  " + streams + "\n"))
      << list.out;
  EXPECT_TRUE(Contains(list.out, "   1  folder   data\\lang         -  ")) << list.out;
  EXPECT_TRUE(Contains(list.out, "   3  retire   -                 old.dll  ")) << list.out;
  // Totals: 6500 + 40 + 100 = 6640 new bytes; 4000 + 100 = 4100 copied; 2000 added; 500 + 40 = 540
  // literal.
  EXPECT_TRUE(Contains(list.out,
                       "extended total: 3 rebuild, 1 folder, 1 retire; 6640 new bytes, 4100 "
                       "copied, 2000 added, 540 literal"))
      << list.out;
  // The World writes no p.upk.sum.
  EXPECT_TRUE(Contains(list.out, "checksums: none")) << list.out;

  const CommandResult json = RunTool({"list", "--json", world.Package()});
  ASSERT_EQ(json.status, 0) << json.err;
  // The JSON summary of the extended file has an empty problem list when it is well formed.
  EXPECT_TRUE(Contains(json.out, "\"extended_package\": {\"file\": \"" + world.Extended() +
                                     "\", \"size\": " + Text(world.ExtendedBytes().size()) +
                                     ", \"records\": 5, \"well_formed\": true, \"problems\": []}"))
      << json.out;
  EXPECT_TRUE(Contains(json.out,
                       "{\"index\": 0, \"offset\": 12, \"kind\": \"rebuild\", \"target\": "
                       "\"game.dat\", \"source\": \"game.dat\", \"new_size\": 6500, \"new_time\": "
                       "1200000000"))
      << json.out;
  // in_block is false because each of these zlib records stands on its own.
  EXPECT_TRUE(Contains(json.out,
                       "\"ops\": 4, \"copied_bytes\": 4000, \"added_bytes\": 2000, "
                       "\"literal_bytes\": 500, \"coder\": \"zlib\", \"control_length\": " +
                           Text(HeadField(game, 20)) +
                           ", \"add_length\": " + Text(HeadField(game, 24)) +
                           ", \"literal_length\": " + Text(HeadField(game, 28)) +
                           ", \"in_block\": false, \"problem\": null}"))
      << json.out;
  // JSON escapes the backslash, so data\lang appears as data\\lang, which takes four backslashes
  // in C++ source.
  EXPECT_TRUE(Contains(json.out,
                       "\"kind\": \"folder\", \"target\": \"data\\\\lang\", \"source\": "
                       "null"))
      << json.out;
  // A retire record has no target, so its target, new size and times are null, and source_size
  // gives the expected 900.
  EXPECT_TRUE(Contains(json.out,
                       "\"kind\": \"retire\", \"target\": null, \"source\": "
                       "\"old.dll\", \"new_size\": null, \"new_time\": null, "
                       "\"new_time_utc\": null, \"source_size\": 900"))
      << json.out;

  // Without an extended package: said so, and null in JSON.
  ASSERT_EQ(std::remove(world.Extended().c_str()), 0);
  EXPECT_TRUE(Contains(RunTool({"list", world.Package()}).out, "\nextended: none\n"));
  EXPECT_TRUE(Contains(RunTool({"list", "--json", world.Package()}).out,
                       "\"extended_package\": null, \"extended\": null"));
  // An empty one is well formed and lists no record.
  world.WriteExtended(ExtendedPackageBytes({}));
  const CommandResult empty = RunTool({"list", "--json", world.Package()});
  EXPECT_EQ(empty.status, 0);
  EXPECT_TRUE(Contains(empty.out,
                       "\"records\": 0, \"well_formed\": true, \"problems\": []}, "
                       "\"extended\": [\n]"))
      << empty.out;
}

TEST(ExtendedInput, AnExtendedPackageThatCannotBeReadIsAnErrorNotNone) {
  World world;
  ASSERT_EQ(std::remove(world.Extended().c_str()), 0);
  // A folder in place of p.upk.ext makes it present but unreadable. Every command must exit 3,
  // name the file on standard error and print nothing on standard output, rather than treat it as
  // absent.
  ASSERT_EQ(::mkdir(world.Extended().c_str(), 0755), 0);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"list", world.Package()},
        {"check", world.Package()},
        {"verify", world.Package(), world.root.file("old")}}) {
    const CommandResult result = RunTool(arguments);
    EXPECT_EQ(result.status, 3) << arguments[0];
    EXPECT_TRUE(Contains(result.err, "p.upk.ext")) << arguments[0] << result.err;
    EXPECT_TRUE(result.out.empty()) << arguments[0] << result.out;
  }
}

// ---- check and verify on well formed packages -----------------------------------

struct Expect {
  int status;
  const char* message;  // part of standard output
};

struct ExtendedCase {
  const char* name;
  // Null for rows that run on the World as built.
  void (*prepare)(World& world);
  Expect check;
  // verify runs against old/.
  Expect verify;  // in old/
};

void PrintTo(const ExtendedCase& row, std::ostream* out) {
  *out << row.name;
}

// Writes a version 2 table bound to the package and to the extended file as it stands now.
void TableV2(World& w) {
  WriteFileBytes(w.Sums(), w.TableV2(w.ExtendedBytes()));
}

// A file to retire that is missing counts as done, while a wrong size or time fails verify. Names
// that leave the folder or that Windows cannot hold fail check as well. The version 2 table lets
// verify compare contents.
const ExtendedCase kCases[] = {
    {"WellFormed",
     nullptr,
     {0, "p.upk.ext: well formed extended package, 5 records (3 rebuild, 1 folder, 1 retire)"},
     {0, "every source passes in"}},
    {"EveryKindVerified",
     nullptr,
     {0, "no checksum table"},
     {0,
      "extended record 0: rebuild game.dat: source game.dat passes\n"
      "extended record 1: folder data\\lang: folder data\\lang will be made\n"
      "extended record 2: rebuild data\\lang\\ja.txt: no source (made from literal data)\n"
      "extended record 3: retire old.dll: file to retire old.dll passes\n"
      "extended record 4: rebuild b.txt: source a.txt is written by record 0 first: passes\n"
      "every source passes in "}},
    {"NoExtendedPackage",
     [](World& w) { ASSERT_EQ(std::remove(w.Extended().c_str()), 0); },
     {0, "no extended package\n"},
     {0, ": 1 record\n"}},
    // A source that an earlier extended record consumed, or made a folder of.
    {"SourceConsumedByAnExtendedRecord",
     [](World& w) {
       // Record 5 rebuilds c.txt from a.txt, the source record 4 already used, so verify reports
       // it as consumed and fails.
       w.records.push_back(RebuildRecordBytes("c.txt", 100, kNewTime, "a.txt", 100, kNewTime,
                                              {{ExtendedRunKind::Copy, 0, 100, nullptr}}));
       w.WriteExtended(ExtendedPackageBytes(w.records));
     },
     {0, "6 records"},
     {1,
      "extended record 5: rebuild c.txt: source a.txt is consumed by extended record 4 first\n"}},
    {"SourceThatIsAFolderMadeFirst",
     [](World& w) {
       // d.txt's source is data, the folder record 1 makes for data\lang, so verify fails on it.
       w.records.push_back(RebuildRecordBytes("d.txt", 100, kNewTime, "data", 100, kNewTime,
                                              {{ExtendedRunKind::Copy, 0, 100, nullptr}}));
       w.WriteExtended(ExtendedPackageBytes(w.records));
     },
     {0, "6 records"},
     {1, "source data is a folder that extended record 1 makes\n"}},
    {"FileToRetireAlreadyGone",
     [](World& w) { ASSERT_EQ(std::remove(w.Product("old.dll").c_str()), 0); },
     {0, "well formed"},
     {0, "file to retire old.dll is not there: counted as done\n"}},
    {"FileToRetireOfAnotherSize",
     [](World& w) { WriteFileWithTime(w.Product("old.dll"), PatternBytes(901, 12), kOldTime); },
     {0, "well formed"},
     {1, "file to retire old.dll has 901 bytes, the record expects 900\n"}},
    {"FileToRetireOfAnotherTime",
     [](World& w) { WriteFileWithTime(w.Product("old.dll"), w.dll, kOldTime + 1800); },
     {0, "well formed"},
     {1, "file to retire old.dll has the time"}},
    {"FileWhereTheFolderGoes",
     [](World& w) { WriteFileWithTime(w.Product("data"), Bytes(3, 'x'), kOldTime); },
     {0, "well formed"},
     {1, "extended record 1: folder data\\lang: a file stands at data, where a folder is to be\n"}},
    {"FolderAlreadyThere",
     [](World& w) {
       // data and then data/lang, so the folder record 1 makes is already there, and verify
       // accepts that.
       ASSERT_EQ(::mkdir(w.Product("data").c_str(), 0755), 0);
       ASSERT_EQ(::mkdir(w.Product("data/lang").c_str(), 0755), 0);
     },
     {0, "well formed"},
     {0, "folder data\\lang is there already\n"}},
    {"RebuildSourceMissing",
     [](World& w) { ASSERT_EQ(std::remove(w.Product("game.dat").c_str()), 0); },
     {0, "well formed"},
     {1, "extended record 0: rebuild game.dat: source game.dat is missing\n"}},
    {"NameOutsideTheFolder",
     [](World& w) { w.Replace(3, RetireRecordBytes("..\\old.dll", 900, kOldTime)); },
     {1,
      "extended record 3: the name ..\\old.dll points outside the folder; the restorer "
      "refuses it\n"},
     {1,
      "extended record 3: retire ..\\old.dll: the name ..\\old.dll points outside the "
      "folder; the restorer refuses it\n"}},
    {"FolderWindowsCannotHold",
     [](World& w) { w.Replace(1, FolderRecordBytes("data\\AUX")); },
     {1, "extended record 1: Windows cannot hold the name data\\AUX: "},
     {1, "extended record 1: folder data\\AUX: Windows cannot hold the name data\\AUX"}},
    {"TableV2Binds",
     &TableV2,
     {0,
      "p.upk.sum: checksum table (version 2) of this package and of its extended package, 6 "
      "records (1 fixed, 5 extended)\n"},
     {0, "file to retire old.dll passes, its contents too\n"}},
    {"TableV2AndAnotherVersionOfASource",
     [](World& w) {
       TableV2(w);
       Bytes other = w.game;
       // game.dat keeps its size and time while byte 4321 differs; only the table's CRC can tell.
       other[4321] ^= 0x40;
       WriteFileWithTime(w.Product("game.dat"), other, kOldTime);
     },
     {0, "checksum table (version 2)"},
     {1,
      "source game.dat has the expected size and time but other contents: another version "
      "of the file, which upd refuses\n"}},
    {"TableV2AndAnotherVersionOfTheFileToRetire",
     [](World& w) {
       TableV2(w);
       Bytes other = w.dll;
       // The first byte of old.dll is flipped, with size and time kept.
       other[0] ^= 1;
       WriteFileWithTime(w.Product("old.dll"), other, kOldTime);
     },
     {0, "checksum table (version 2)"},
     {1, "file to retire old.dll has the expected size and time but other contents"}},
    {"TableV2OfAnotherExtendedPackage",
     [](World& w) {
       // Well formed, and the same size and record count: only the bytes differ.
       Bytes other = w.ExtendedBytes();
       // Puts another time into record 3 at head offset 16, keeping the file well formed and the
       // same size. The table is made over these changed bytes, but the file on disk keeps the
       // original ones.
       PutInt32LE(other, w.Offset(3) + 16, kOldTime + 3600);
       WriteFileBytes(w.Sums(), w.TableV2(other));
     },
     {1,
      "p.upk.sum does not belong to this package: the checksum table was made for another "
      "extended package; upd refuses to start with it\n"},
     {1, "made for another extended package"}},
    {"TableV1BesideAnExtendedPackage",
     [](World& w) {
       // A version 1 table with only the fixed record, which does not reach the extended file
       // beside it.
       WriteFileBytes(w.Sums(), EncodeChecksums(w.package, {{true, w.oldA, w.newA}}));
     },
     {1, "the checksum table does not cover the extended package beside the package"},
     {1, "does not cover the extended package"}},
    {"TableV2WithoutTheExtendedPackage",
     [](World& w) {
       TableV2(w);
       // The table expects an extended file that is then removed.
       ASSERT_EQ(std::remove(w.Extended().c_str()), 0);
     },
     {1, "the checksum table expects an extended package beside the package, and there is none"},
     {1, "expects an extended package"}},
};

class ExtendedInspection : public testing::TestWithParam<ExtendedCase> {};

TEST_P(ExtendedInspection, CheckAndVerifySayWhatUpdWouldDo) {
  const ExtendedCase& c = GetParam();
  World world;
  if (c.prepare != nullptr) {
    c.prepare(world);
  }
  // check takes only the package; verify also takes old/.
  const CommandResult check = RunTool({"check", world.Package()});
  EXPECT_EQ(check.status, c.check.status) << check.out << check.err;
  EXPECT_TRUE(Contains(check.out, c.check.message)) << check.out;
  const CommandResult verify = RunTool({"verify", world.Package(), world.root.file("old")});
  EXPECT_EQ(verify.status, c.verify.status) << verify.out << verify.err;
  EXPECT_TRUE(Contains(verify.out, c.verify.message)) << verify.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtendedInspection, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ExtendedCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(ExtendedList, AVersion2TableListsTheExtendedRows) {
  World world;
  TableV2(world);
  char game[9];
  char gameNew[9];
  // Expected CRCs come from the library's Crc32, started from 0.
  std::snprintf(game, sizeof game, "%08x",
                Crc32(0, world.game.data(), static_cast<std::int64_t>(world.game.size())));
  std::snprintf(gameNew, sizeof gameNew, "%08x",
                Crc32(0, world.gameNew.data(), static_cast<std::int64_t>(world.gameNew.size())));
  const CommandResult list = RunTool({"list", world.Package()});
  ASSERT_EQ(list.status, 0) << list.err;
  // The extended rows follow their own heading; row 1, the folder, shows zero for both CRCs.
  EXPECT_TRUE(Contains(list.out, std::string("extended records:\n   0  ") + game + "  " + gameNew +
                                     "\n   1  00000000  00000000\n"))
      << list.out;
  const CommandResult json = RunTool({"list", "--json", world.Package()});
  // The JSON gives the table as version 2 and lists an extended_records array.
  EXPECT_TRUE(Contains(json.out, "\"version\": 2")) << json.out;
  EXPECT_TRUE(Contains(json.out, std::string("\"extended_records\": [{\"source_crc32\": \"") +
                                     game + "\", \"target_crc32\": \"" + gameNew + "\"}"))
      << json.out;
}

}  // namespace
