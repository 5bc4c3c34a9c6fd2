// The extended package's checks: a malformed one, or a checksum table that does not bind
// to it, stops the run before anything is touched; with a version 2 table a source of
// another version is refused, a wrong target never written, and a second run finds every
// record done.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "tests/restore/restore_fixture.h"
#include "tests/support/extended_builder.h"

namespace {

const Bytes kOldExe = PatternBytes(120000, 41);
const std::vector<Piece> kMoved = {
    CopyPiece(60000, 60000),
    LiteralPiece(PatternBytes(2000, 42)),
    CopyPiece(0, 50000),
    AddPiece(50000,
             [] {
               Bytes differences(10000, 0);
               differences[0] = 7;
               differences[9999] = 0xF0;
               return differences;
             }()),
};
const Bytes kNewExe = Assemble(kOldExe, kMoved);
// Another build of the source: its size, its time, other bytes.
const Bytes kOtherBuild = [] {
  Bytes bytes = kOldExe;
  bytes[70000] ^= 0x5A;
  return bytes;
}();
const Bytes kText = PatternBytes(3000, 43);
const Bytes kRetired = PatternBytes(4000, 44);
const Bytes kOldDll = PatternBytes(9000, 45);
const Bytes kNewDll = [] {
  Bytes bytes = kOldDll;
  bytes[100] ^= 0x11;
  return bytes;
}();

const std::string kRefusedTable =
    "データエラー！|チェックサムが復元データと一致しません。\n何も変更せずに終了します。";
const std::string kVersionExe = "a.exe|元ファイルのバージョンが違います";
const std::string kSpecifyExe = "a.exe|Quillfernﾌｫﾙﾀﾞのa.exeﾌｧｲﾙを指定してください。";

std::string Broken(const std::string& reason) {
  return "データエラー！|復元データが壊れています。\n" + reason;
}

// A product of every kind of record: a fixed record, then a file whose data moved, a
// folder, a new file in it and a file the release drops.
struct Product {
  Bytes package = EncodePackage({Rebuild("f.dll", kNewDll, "f.dll", kOldDll)});
  std::vector<ExtendedTestRecord> records = {
      ExtendedRebuild("a.exe", kNewTime, "a.exe", kOldExe, kOldTime, kMoved),
      ExtendedFolder("data"),
      ExtendedRebuild("data\\c.txt", kNewTime, "", {}, 0, {LiteralPiece(kText)}),
      ExtendedRetire("old.dll", kRetired, kOldTime),
  };
  Bytes extended = EncodeExtended(records);
  // The table of the true files, whatever the packages hold.
  Bytes Table(const Bytes& forExtended) const {
    return EncodeChecksumsV2(
        package, {{true, kOldDll, kNewDll}}, forExtended,
        {{true, kOldExe, kNewExe}, {}, {false, {}, kText}, {true, kRetired, {}}});
  }
};

class ExtendedChecksTest : public RestoreTest {
 protected:
  void LayOldVersion() {
    Put("f.dll", kOldDll);
    Put("a.exe", kOldExe);
    Put("old.dll", kRetired);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const DrawnLine& line : ui->lines) {
      lines.push_back(line.text);
    }
    return lines;
  }
  Product product;
};

// Run twice over the same folder, the second time with the backups a run killed before
// its deletes would have left: it asks nothing, finds every record done, and clears them.
TEST_F(ExtendedChecksTest, WithTheTableASecondRunFindsEveryRecordDone) {
  LayOldVersion();
  checksums = product.Table(product.extended);
  extended = product.extended;
  const RunSummary first = RunBytes(product.package);
  EXPECT_EQ(first.failed, 0);
  EXPECT_EQ(first.attempted, 5);
  EXPECT_EQ(Boxes(), std::vector<std::string>{FinalBox()});
  EXPECT_EQ(Read("a.exe"), kNewExe);
  EXPECT_EQ(ReadFileBytes(Path("data") + kFolderSeparator + "c.txt"), kText);
  EXPECT_FALSE(Exists("old.dll"));

  Put("$.exe", kOldExe);
  Put("$ld.dll", kRetired);
  ui = &InstallScriptedUi();
  const RunSummary second = RunBytes(product.package);
  EXPECT_EQ(second.failed, 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{FinalBox()});
  EXPECT_TRUE(ui->dialogs.empty());
  EXPECT_EQ(Lines(), (std::vector<std::string>{RestoredLine("f.dll"), RestoredLine("a.exe"),
                                               RestoredLine("data\\c.txt")}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.exe", "data", "f.dll"}));
  EXPECT_EQ(Read("a.exe"), kNewExe);
  EXPECT_EQ(FileModifiedTime(Path("a.exe")), kNewTime);
}

// Another build of a.exe in the folder is refused with its reason, then the right one is
// picked elsewhere; a file to retire that holds other bytes stays where it is.
TEST_F(ExtendedChecksTest, AnotherVersionIsRefusedAndTheRightOnePicked) {
  Put("a.exe", kOtherBuild);
  Put("old.dll", kRetired);
  std::filesystem::create_directory(Path("saved"));
  WriteFileWithTime(Path("saved") + kFolderSeparator + "a.exe", kOldExe, kOldTime);
  ui->dialogChoices = {Path("saved") + kFolderSeparator + "a.exe"};
  const std::vector<ExtendedTestRecord> records = {
      ExtendedRetire("old.dll", kRetired, kOldTime),
      ExtendedRebuild("b.exe", kNewTime, "a.exe", kOldExe, kOldTime, kMoved)};
  extended = EncodeExtended(records);
  const Bytes none;
  checksums =
      EncodeChecksumsV2(package, {}, extended, {{true, kRetired, {}}, {true, kOldExe, kNewExe}});
  const RunSummary summary = RunBytes(none);
  EXPECT_EQ(summary.failed, 0);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{kVersionExe, kSpecifyExe, FinalBox()}));
  EXPECT_EQ(Read("a.exe"), kOtherBuild);
  EXPECT_EQ(ReadFileBytes(Path("saved") + kFolderSeparator + "b.exe"), kNewExe);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.exe", "saved"}));
}

// A file to retire of another version is the user's: the run changes nothing, and the
// later record's source is never asked for.
TEST_F(ExtendedChecksTest, AFileToRetireOfAnotherVersionChangesNothing) {
  Put("a.exe", kOldExe);
  Put("old.dll", PatternBytes(kRetired.size(), 46));
  extended =
      EncodeExtended({ExtendedRetire("old.dll", kRetired, kOldTime),
                      ExtendedRebuild("a.exe", kNewTime, "a.exe", kOldExe, kOldTime, kMoved)});
  const Bytes none;
  checksums =
      EncodeChecksumsV2(package, {}, extended, {{true, kRetired, {}}, {true, kOldExe, kNewExe}});
  const RunSummary summary = RunBytes(none);
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"old.dll|元ファイルのバージョンが違います",
                                               NothingChangedBox(FailedFileWhy("old.dll"))}));
  EXPECT_EQ(Read("a.exe"), kOldExe);
  EXPECT_EQ(Read("old.dll"), PatternBytes(kRetired.size(), 46));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.exe", "old.dll"}));
}

// Ops that would not make the new file (a literal changed in the package, whose table
// holds the true one) are refused before the disk changes: the first such record ends
// the run with nothing changed.
TEST_F(ExtendedChecksTest, ATargetThatWouldComeOutWrongIsNeverWritten) {
  Put("a.exe", kOldExe);
  std::vector<Piece> damaged = kMoved;
  damaged[1].bytes[7] ^= 0x01;
  const Bytes wrongText = PatternBytes(kText.size(), 47);
  for (bool firstDamaged : {true, false}) {
    SCOPED_TRACE(firstDamaged ? "the rebuild from a source" : "the file without a source");
    ui = &InstallScriptedUi();
    extended =
        EncodeExtended({ExtendedRebuild("a.exe", kNewTime, "a.exe", kOldExe, kOldTime,
                                        firstDamaged ? damaged : kMoved),
                        ExtendedRebuild("c.txt", kNewTime, "", {}, 0, {LiteralPiece(wrongText)})});
    const Bytes none;
    checksums =
        EncodeChecksumsV2(none, {}, extended, {{true, kOldExe, kNewExe}, {false, {}, kText}});
    const RunSummary summary = RunBytes(none);
    EXPECT_EQ(summary.failed, 1);
    const std::string wrong = "データエラー！|復元したファイルの内容が正しくありません";
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{
                  wrong, NothingChangedBox(FailedFileWhy(firstDamaged ? "a.exe" : "c.txt"))}));
    EXPECT_EQ(Names(), std::vector<std::string>{"a.exe"});
    EXPECT_EQ(Read("a.exe"), kOldExe);
    EXPECT_EQ(FileModifiedTime(Path("a.exe")), kOldTime);
    EXPECT_TRUE(ui->lines.empty());
  }
}

// The source's own checksum comes from the reads of the copies where they go forward (a
// long run's read once for both sums), and from reads of its own where they skip, overlap
// or go back: whatever the order, a source of the right version is taken and one byte
// changed anywhere is refused, also one that only a skipped stretch or the second read of
// an overlap holds.
TEST_F(ExtendedChecksTest, TheSourceIsCheckedWholeHoweverTheCopiesRead) {
  const Bytes differences(10000, 3);
  struct Order {
    const char* name;
    std::vector<Piece> pieces;
  };
  const std::vector<Order> orders = {
      {"forward, skipping the edits",
       {CopyPiece(0, 30000), LiteralPiece(PatternBytes(40, 48)), CopyPiece(30040, 60000),
        CopyPiece(100000, 20000)}},
      {"forward in runs longer than the window",
       {CopyPiece(0, 70000), AddPiece(70000, differences), CopyPiece(80000, 40000)}},
      {"overlapping the bytes read before",
       {CopyPiece(0, 30000), CopyPiece(20000, 70000), AddPiece(85000, differences)}},
      {"back to the start after the end", {CopyPiece(90000, 30000), CopyPiece(0, 100000)}},
      {"none: literals alone", {LiteralPiece(PatternBytes(500, 49))}},
  };
  for (const Order& order : orders) {
    for (const std::size_t changed :
         {std::size_t{0}, std::size_t{25000}, std::size_t{95000}, std::size_t{119999}}) {
      SCOPED_TRACE(std::string(order.name) + ", byte changed at " + std::to_string(changed));
      ui = &InstallScriptedUi();
      std::filesystem::remove_all(Path("$.exe"));
      Bytes source = kOldExe;
      source[changed] ^= 0x21;
      Put("a.exe", changed == 0 ? kOldExe : source);
      const Bytes target = Assemble(kOldExe, order.pieces);
      extended = EncodeExtended(
          {ExtendedRebuild("a.exe", kNewTime, "a.exe", kOldExe, kOldTime, order.pieces)});
      const Bytes none;
      checksums = EncodeChecksumsV2(none, {}, extended, {{true, kOldExe, target}});
      const RunSummary summary = RunBytes(none);
      ExpectRebuiltOrRefused(summary, "a.exe", changed == 0, target, source, kVersionExe);
    }
  }
}

#ifndef _WIN32
// The host checks a large source in two halves at once, each part of the target from
// its own reading of the ops (the Windows patcher in one go, and under wine files this
// size take minutes). A byte changed on either side of the middle is found all
// the same, whether the copies go forward or cross the middle both ways.
TEST_F(ExtendedChecksTest, ALargeSourceIsCheckedWholeOnBothSidesOfItsMiddle) {
  constexpr std::int32_t kLarge = 10 << 20;
  constexpr std::int32_t kMiddle = kLarge / 2;
  if (restorePath == RestorePath::ImagesFirst) {
    GTEST_SKIP() << "the check is the same code whichever way the records are rebuilt";
  }
  const Bytes old = PatternBytes(kLarge, 51);
  flushWrites = false;
  struct Order {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<std::int32_t> changed;  // 0: the right source
  };
  const std::vector<Order> orders = {
      {"in place, and longer",
       {CopyPiece(0, kMiddle - 100), LiteralPiece(PatternBytes(40, 52)),
        CopyPiece(kMiddle - 60, kMiddle + 50), LiteralPiece(PatternBytes(1 << 20, 53))},
       {0, 10, kMiddle + 1, kLarge - 1}},
      {"the halves swapped, an add across the middle",
       {CopyPiece(kMiddle + 1000, kMiddle - 1000), CopyPiece(0, kMiddle - 500),
        AddPiece(kMiddle - 500, Bytes(1000, 9)), CopyPiece(kMiddle + 500, 500)},
       {0, kMiddle + 1}},
  };
  for (const Order& order : orders) {
    const Bytes target = Assemble(old, order.pieces);
    extended =
        EncodeExtended({ExtendedRebuild("a.exe", kNewTime, "a.exe", old, kOldTime, order.pieces)});
    const Bytes none;
    checksums = EncodeChecksumsV2(none, {}, extended, {{true, old, target}});
    for (const std::int32_t changed : order.changed) {
      SCOPED_TRACE(std::string(order.name) + ", byte changed at " + std::to_string(changed));
      ui = &InstallScriptedUi();
      Bytes source = old;
      source[static_cast<std::size_t>(changed)] ^= 0x21;
      Put("a.exe", changed == 0 ? old : source);
      const RunSummary summary = RunBytes(none);
      ExpectRebuiltOrRefused(summary, "a.exe", changed == 0, target, source, kVersionExe);
    }
  }
}
#endif

// ---- refused before the first record ----------------------------------------------------

struct RefusedCase {
  const char* name;
  Bytes extended;
  Bytes table;  // empty: none
  std::string box;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

// The product's extended package changed by `change`.
template <typename Change>
Bytes Changed(Change change) {
  Bytes bytes = Product().extended;
  change(bytes);
  return bytes;
}

// A package of one record, its fields as given, its ops those of the pieces.
Bytes OneRecord(ExtendedTestRecord record) {
  return EncodeExtended({record});
}

std::vector<RefusedCase> RefusedCases() {
  const Product product;
  ExtendedTestRecord copyOutside =
      ExtendedRebuild("a.exe", kNewTime, "a.exe", kOldExe, kOldTime, {CopyPiece(0, 100)});
  copyOutside.pieces = {CopyPiece(static_cast<std::int64_t>(kOldExe.size()) - 10, 100)};
  copyOutside.newSize = 100;
  ExtendedTestRecord shortOutput =
      ExtendedRebuild("a.exe", kNewTime, "a.exe", kOldExe, kOldTime, kMoved);
  shortOutput.newSize += 1;
  ExtendedTestRecord longOutput = shortOutput;
  longOutput.newSize -= 2;
  const Bytes otherExtended = EncodeExtended({ExtendedFolder("data")});
  Bytes damagedStream =
      OneRecord(ExtendedRebuild("c.txt", kNewTime, "", {}, 0, {LiteralPiece(kText)}));
  damagedStream.back() ^= 0x01;
  return {
      {"CutShort",
       Changed([](Bytes& b) { b.pop_back(); }),
       {},
       Broken("データが途中で切れています")},
      {"NotAnExtendedPackage",
       Changed([](Bytes& b) { b[0] = 'X'; }),
       {},
       Broken("拡張データの形式が違います")},
      {"AnotherVersion",
       Changed([](Bytes& b) { b[4] = kExtendedVersion + 1; }),
       {},
       Broken("拡張データの版が読めません")},
      {"BytesAfterTheLastRecord",
       Changed([](Bytes& b) { b.push_back(0); }),
       {},
       Broken("最後のレコードの後に余分なデータがあります")},
      {"UnknownKind",
       Changed([](Bytes& b) { b[kExtendedHeaderSize] = 9; }),
       {},
       Broken("レコードの種類が不明です")},
      {"NulInAName",
       OneRecord(ExtendedFolder(std::string("da\0ta", 5))),
       {},
       Broken("ファイル名が不正です")},
      // The last bytes of a record's last stream are that stream's check value.
      {"DamagedStream", damagedStream, {}, Broken("圧縮データが壊れています")},
      {"CopyOutsideTheSource",
       OneRecord(copyOutside),
       {},
       Broken("差分命令が元ファイルの範囲を越えています")},
      {"OpsShortOfTheNewSize",
       OneRecord(shortOutput),
       {},
       Broken("差分命令の出力がファイルサイズに足りません")},
      {"OpsPastTheNewSize",
       OneRecord(longOutput),
       {},
       Broken("差分命令の出力がファイルサイズを越えています")},
      {"VersionOneTableThatDoesNotCoverIt", product.extended,
       EncodeChecksums(product.package, {{true, kOldDll, kNewDll}}), kRefusedTable},
      {"TableOfAnotherExtendedPackage", product.extended, product.Table(otherExtended),
       kRefusedTable},
      {"TableThatExpectsOneWithoutIt", {}, product.Table(product.extended), kRefusedTable},
  };
}

class ExtendedRefusal : public RestoreTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ExtendedRefusal, StopsTheRunBeforeAnythingIsTouched) {
  const RefusedCase& c = GetParam();
  const Product product;
  Put("f.dll", kOldDll);
  Put("a.exe", kOldExe);
  Put("old.dll", kRetired);
  extended = c.extended;
  checksums = c.table;
  const RunSummary summary = RunBytes(product.package);
  EXPECT_TRUE(summary.refused);
  EXPECT_EQ(summary.attempted, 0);
  // One box, and no final one: the run never started.
  EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
  EXPECT_TRUE(ui->lines.empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.exe", "f.dll", "old.dll"}));
  EXPECT_EQ(Read("f.dll"), kOldDll);
  EXPECT_EQ(Read("a.exe"), kOldExe);
  EXPECT_EQ(FileModifiedTime(Path("a.exe")), kOldTime);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtendedRefusal, ::testing::ValuesIn(RefusedCases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
