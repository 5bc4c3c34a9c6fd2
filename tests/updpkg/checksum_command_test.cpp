// The checksum table in the tool: build writes it beside the package (and only when the
// package is written), and list, check and verify read it, on a good package, a package
// cut short, another package's table and a source of another version.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include "package/checksum_table.h"
#include "package/package_format.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace {

// Builds one shell command from the tool's path and each argument. Every piece goes through
// ShellQuote, so temporary paths and options reach the tool as single words. The result carries
// the exit status and both output streams that the tests below compare.
CommandResult RunTool(const std::vector<std::string>& arguments) {
  std::string command = ShellQuote(UPDPKG_PROGRAM);
  for (const std::string& argument : arguments) {
    command += " " + ShellQuote(argument);
  }
  return RunShellCommand(command);
}

// Every output assertion in the file uses this substring test, so an expected message only has to
// appear somewhere in the output, not fill a whole line.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The reference CRC-32: zlib's crc32, started from 0, over the whole buffer. The tool's table must
// equal it for the package and for each file. The files here are a few thousand bytes, far inside
// what uInt holds.
std::uint32_t ZlibCrc(const Bytes& bytes) {
  return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// File times for the two folders: the old side gets kOldTime and the new side kNewTime.
// TableOfAnotherPackage moves one new time by a second to change the package's bytes without
// changing its size.
constexpr std::int64_t kOldTime = 1100000000;
constexpr std::int64_t kNewTime = 1200000000;

// old/a.dat changed in place, old/b.dat renamed by nothing and grown, new/c.txt new.
void LayFolders(const TempFolder& root) {
  ::mkdir(root.file("old").c_str(), 0755);
  ::mkdir(root.file("new").c_str(), 0755);
  // a.dat keeps its 3000 bytes; 0x20 is XORed into byte 1234, so the new copy differs from the old
  // in that single byte.
  Bytes changed = PatternBytes(3000, 1);
  changed[1234] ^= 0x20;
  // The old copy is a fresh PatternBytes(3000, 1), the pattern without the edit.
  WriteFileWithTime(root.file("old/a.dat"), PatternBytes(3000, 1), kOldTime);
  WriteFileWithTime(root.file("new/a.dat"), changed, kNewTime);
  // b.dat grows from 500 to 700 bytes, and its new contents come from another seed.
  WriteFileWithTime(root.file("old/b.dat"), PatternBytes(500, 2), kOldTime);
  WriteFileWithTime(root.file("new/b.dat"), PatternBytes(700, 3), kNewTime);
  // c.txt exists only in new/, so its record has no source and only its target CRC is worth
  // checking.
  WriteFileWithTime(root.file("new/c.txt"), PatternBytes(40, 4), kNewTime);
}

TEST(ChecksumBuild, WritesATableBesideThePackageWithEachFilesCrc) {
  TempFolder root;
  LayFolders(root);
  // --fixed-only keeps build to the fixed package: the folder listing below holds no extended
  // package file.
  const CommandResult run = RunTool(
      {"build", root.file("old"), root.file("new"), "-o", root.file("p.upk"), "--fixed-only"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "p.upk.sum: checksum table")) << run.out;
  // Nothing else: no temporary file stays behind.
  EXPECT_EQ(ListFolder(root.path()),
            (std::vector<std::string>{"new", "old", "p.upk", "p.upk.sum"}));

  const Bytes package = ReadFileBytes(root.file("p.upk"));
  const Bytes sums = ReadFileBytes(root.file("p.upk.sum"));
  ChecksumTable table;
  // The table is read back with the library reader; TableProblem::None must hold before any field
  // is compared.
  ASSERT_EQ(ReadChecksumTable(sums.data(), static_cast<std::int32_t>(sums.size()), &table),
            TableProblem::None);
  // The table binds to its package by the package's size and a CRC over all of its bytes; the
  // spoiled cases below break one or the other.
  EXPECT_EQ(table.packageSize, static_cast<std::int32_t>(package.size()));
  EXPECT_EQ(table.packageCrc, ZlibCrc(package));
  // Records come by name: a.dat, b.dat, c.txt (no source: its row's source is never read).
  ASSERT_EQ(table.count, 3);
  // Rows are indexed in name order: row 0 is a.dat, row 1 b.dat, row 2 c.txt.
  EXPECT_EQ(table.sourceCrc[0], ZlibCrc(ReadFileBytes(root.file("old/a.dat"))));
  EXPECT_EQ(table.targetCrc[0], ZlibCrc(ReadFileBytes(root.file("new/a.dat"))));
  EXPECT_EQ(table.sourceCrc[1], ZlibCrc(ReadFileBytes(root.file("old/b.dat"))));
  EXPECT_EQ(table.targetCrc[1], ZlibCrc(ReadFileBytes(root.file("new/b.dat"))));
  EXPECT_EQ(table.targetCrc[2], ZlibCrc(ReadFileBytes(root.file("new/c.txt"))));
}

TEST(ChecksumBuild, NoSumsWritesNoneAndTakesAwayAnEarlierOne) {
  TempFolder root;
  LayFolders(root);
  ASSERT_EQ(RunTool({"build", root.file("old"), root.file("new"), "-o", root.file("p.upk"),
                     "--fixed-only"})
                .status,
            0);
  // The first build must have left a table, so its absence after the second build is the second
  // build's doing.
  ASSERT_TRUE(FileExists(root.file("p.upk.sum")));
  // Same output path, now with --no-sums, so the package is rewritten while the older p.upk.sum
  // still sits beside it.
  const CommandResult run = RunTool({"build", root.file("old"), root.file("new"), "-o",
                                     root.file("p.upk"), "--no-sums", "--fixed-only"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The earlier table would no longer fit the package, and upd would refuse to start.
  EXPECT_FALSE(FileExists(root.file("p.upk.sum")));
  // The tool reports on standard error that it removed the stale table.
  EXPECT_TRUE(Contains(run.err, "removed")) << run.err;
  EXPECT_EQ(ListFolder(root.path()), (std::vector<std::string>{"new", "old", "p.upk"}));
}

// ---- list, check and verify -----------------------------------------------

void CutAfterFirstRecord(const TempFolder& root) {
  // Reads the first record's header at offset 0 and keeps exactly that header plus its op stream,
  // dropping every later record. The package still ends on a record boundary, but it is now
  // shorter than the size the table records, which check and verify report as another size.
  Bytes package = ReadFileBytes(root.file("p.upk"));
  RecordHeader header;
  ASSERT_TRUE(
      ReadRecordHeader(package.data(), static_cast<std::int32_t>(package.size()), 0, &header));
  package.resize(static_cast<std::size_t>(kRecordHeaderSize + header.opStreamLength));
  WriteFileBytes(root.file("p.upk"), package);
}

// Another build of the same folders whose times differ: a package of the same size and
// record count with other bytes.
void TableOfAnotherPackage(const TempFolder& root) {
  // c.txt gets the same bytes with a time one second later. The rebuild differs in bytes but, as
  // the next assertion checks, not in size, so the copied table fails on the package CRC rather
  // than on the size.
  WriteFileWithTime(root.file("new/c.txt"), PatternBytes(40, 4), kNewTime + 1);
  ASSERT_EQ(RunTool({"build", root.file("old"), root.file("new"), "-o", root.file("other.upk"),
                     "--fixed-only"})
                .status,
            0);
  ASSERT_EQ(ReadFileBytes(root.file("other.upk")).size(), ReadFileBytes(root.file("p.upk")).size());
  // p.upk keeps its own bytes while its table is replaced by the one made for other.upk.
  WriteFileBytes(root.file("p.upk.sum"), ReadFileBytes(root.file("other.upk.sum")));
}

void DamageTable(const TempFolder& root) {
  Bytes sums = ReadFileBytes(root.file("p.upk.sum"));
  // One bit of the table's byte 24 flips, and all three commands must call the table damaged.
  sums[24] ^= 1;
  WriteFileBytes(root.file("p.upk.sum"), sums);
}

// The size and the time the record expects, other bytes: what a size-and-time check
// cannot tell from the right file.
void AnotherVersionOfASource(const TempFolder& root) {
  // Flips byte 10 of old/b.dat and writes it back with kOldTime, so size and time still match the
  // record and only the table's source CRC can tell the difference. verify must fail, while check
  // and list, which get no folder, still pass.
  Bytes other = ReadFileBytes(root.file("old/b.dat"));
  other[10] ^= 0xFF;
  WriteFileWithTime(root.file("old/b.dat"), other, kOldTime);
}

void NoTable(const TempFolder& root) {
  // The removal must succeed, or the row would run with the table it means to take away.
  ASSERT_EQ(std::remove(root.file("p.upk.sum").c_str()), 0);
}

// An expected exit status and a substring of standard output for one command.
struct Expect {
  int status;
  const char* message;  // part of standard output
};

struct SumsCase {
  const char* name;
  // Null for the row that runs on the package and table exactly as build wrote them.
  void (*prepare)(const TempFolder& root);  // after p.upk and p.upk.sum were built
  Expect check;
  Expect list;
  Expect verify;  // of the old folder
};

// Gives GoogleTest the row's name to print for a failing parameter, instead of its raw bytes.
void PrintTo(const SumsCase& row, std::ostream* out) {
  *out << row.name;
}

// One row per state of package and table. With no table, verify still passes b.dat, but its line
// stops at "passes", without the clause about contents.
const SumsCase kSumsCases[] = {
    {"Bound",
     nullptr,
     {0, "p.upk.sum: checksum table of this package, 3 records"},
     {0, "checksums: "},
     {0, "source b.dat passes, its contents too"}},
    {"NoTable",
     &NoTable,
     {0, "no checksum table"},
     {0, "checksums: none"},
     {0, "source b.dat passes\n"}},
    {"PackageCutAtARecordsEnd",
     &CutAfterFirstRecord,
     {1, "a package of another size"},
     {1, "does not belong to this package"},
     {1, "a package of another size"}},
    {"TableOfAnotherPackage",
     &TableOfAnotherPackage,
     {1, "made for another package"},
     {1, "made for another package"},
     {1, "made for another package"}},
    {"DamagedTable", &DamageTable, {1, "damaged"}, {1, "damaged"}, {1, "damaged"}},
    {"AnotherVersionOfASource",
     &AnotherVersionOfASource,
     {0, "checksum table of this package"},
     {0, "checksums: "},
     {1, "source b.dat has the expected size and time but other contents: another version"}},
};

class ChecksumInspection : public testing::TestWithParam<SumsCase> {};

TEST_P(ChecksumInspection, CheckListAndVerifySayWhatUpdWouldDo) {
  const SumsCase& c = GetParam();
  TempFolder root;
  LayFolders(root);
  ASSERT_EQ(RunTool({"build", root.file("old"), root.file("new"), "-o", root.file("p.upk"),
                     "--fixed-only"})
                .status,
            0);
  // The package, table or folder is spoiled after the build and before all three commands run.
  if (c.prepare != nullptr) {
    c.prepare(root);
  }
  const std::string package = root.file("p.upk");
  const CommandResult check = RunTool({"check", package});
  EXPECT_EQ(check.status, c.check.status) << check.out << check.err;
  EXPECT_TRUE(Contains(check.out, c.check.message)) << check.out;
  const CommandResult list = RunTool({"list", package});
  EXPECT_EQ(list.status, c.list.status) << list.out << list.err;
  EXPECT_TRUE(Contains(list.out, c.list.message)) << list.out;
  // verify also gets the old folder, whose sources it checks against the records.
  const CommandResult verify = RunTool({"verify", package, root.file("old")});
  EXPECT_EQ(verify.status, c.verify.status) << verify.out << verify.err;
  EXPECT_TRUE(Contains(verify.out, c.verify.message)) << verify.out;
}

// Test names come from each row's name, so names must stay unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, ChecksumInspection, testing::ValuesIn(kSumsCases),
                         [](const testing::TestParamInfo<SumsCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(ChecksumList, ShowsEachRecordsCrcInTextAndJson) {
  TempFolder root;
  LayFolders(root);
  ASSERT_EQ(RunTool({"build", root.file("old"), root.file("new"), "-o", root.file("p.upk"),
                     "--fixed-only"})
                .status,
            0);
  // Eight hex digits plus the terminating NUL.
  char a[9];
  char b[9];
  std::snprintf(a, sizeof a, "%08x", ZlibCrc(ReadFileBytes(root.file("old/a.dat"))));
  std::snprintf(b, sizeof b, "%08x", ZlibCrc(ReadFileBytes(root.file("new/a.dat"))));
  const CommandResult list = RunTool({"list", root.file("p.upk")});
  // A text row: the record index right-aligned, then the source CRC and the target CRC, separated
  // by two spaces.
  EXPECT_TRUE(Contains(list.out, std::string("   0  ") + a + "  " + b + "\n")) << list.out;
  const CommandResult json = RunTool({"list", "--json", root.file("p.upk")});
  EXPECT_EQ(json.status, 0);
  EXPECT_TRUE(Contains(json.out, "\"bound\": true")) << json.out;
  EXPECT_TRUE(Contains(
      json.out, std::string("{\"source_crc32\": \"") + a + "\", \"target_crc32\": \"" + b + "\"}"))
      << json.out;
  // Once the table is removed, the JSON gives checksums as null and closes the top object.
  ASSERT_EQ(std::remove(root.file("p.upk.sum").c_str()), 0);
  EXPECT_TRUE(
      Contains(RunTool({"list", "--json", root.file("p.upk")}).out, "\"checksums\": null}"));
}

}  // namespace
