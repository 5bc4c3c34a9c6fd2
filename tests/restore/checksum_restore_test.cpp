// The restorer with a checksum table: a source of the right size and time but other
// bytes is refused in the first test and in the dialog; rebuilt bytes that are not the
// new file never reach the disk; a second run of the same patch asks nothing; a table
// that does not belong to the package stops the run before anything is touched. Without
// a table the run is what it always was.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <vector>

#include "fileio/fileio.h"
#include "tests/restore/restore_fixture.h"

namespace {

const Bytes kOldA = PatternBytes(9000, 21);
const Bytes kNewA = [] {
  Bytes bytes = kOldA;
  for (std::size_t at : {16u, 4000u, 8990u}) {
    bytes[at] ^= 0x77;
  }
  return bytes;
}();
// Another build of the same file: its size, its time, 256 other bytes.
const Bytes kOtherBuildA = [] {
  Bytes bytes = kOldA;
  for (std::size_t at = 2000; at < 2256; ++at) {
    bytes[at] ^= 0x3C;
  }
  return bytes;
}();
const Bytes kNewB = PatternBytes(700, 22);

const std::string kVersionBox = "a.dll|元ファイルのバージョンが違います";
const std::string kSpecifyA = "a.dll|Quillfernﾌｫﾙﾀﾞのa.dllﾌｧｲﾙを指定してください。";
const std::string kTargetBox = "データエラー！|復元したファイルの内容が正しくありません";
const std::string kRefusedBox =
    "データエラー！|チェックサムが復元データと一致しません。\n何も変更せずに終了します。";

class ChecksumRestoreTest : public RestoreTest {
 protected:
  // a.dll rebuilt in place, then a new file b.txt.
  std::vector<TestRecord> Records() const {
    return {Rebuild("a.dll", kNewA, "a.dll", kOldA), Create("b.txt", kNewB)};
  }
  Bytes TableOf(const Bytes& forPackage) const {
    return EncodeChecksums(forPackage, {{true, kOldA, kNewA}, {false, {}, kNewB}});
  }
  RunSummary RunWithTable() {
    const Bytes bytes = EncodePackage(Records());
    checksums = TableOf(bytes);
    return RunBytes(bytes);
  }
};

TEST_F(ChecksumRestoreTest, TheRightFileIsRestoredWithoutAQuestion) {
  Put("a.dll", kOldA);
  const RunSummary summary = RunWithTable();
  EXPECT_EQ(summary.failed, 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{FinalBox()});
  EXPECT_EQ(Read("a.dll"), kNewA);
  EXPECT_EQ(Read("b.txt"), kNewB);
}

// The caption of the last box: the product's "<name>日本語化", or the patcher's own
// caption when it keeps a caption's rules; an undo patcher adds that it undoes the patch and
// ends with its own texts. With the table and without it, and a second run with the table,
// which finds every file done already.
TEST_F(ChecksumRestoreTest, TheLastBoxTakesThePatchersCaptionAndSaysWhenItUndoes) {
  struct Case {
    const char* name;
    std::string title;
    std::string caption;
    std::string mark;
    std::string shownCaption;
    std::string finished;
    std::string alreadyDone = "すべてのファイルはすでに復元されています。";
  } const cases[] = {
      {"nothing carried", "", "", "", "Quillfern日本語化", kFinished},
      {"a title", "鷹の目", "", "", "鷹の目日本語化", kFinished},
      {"a caption", "鷹の目", "鷹の目 修正パッチ", "", "鷹の目 修正パッチ", kFinished},
      {"96 bytes", "", std::string(96, 'c'), "", std::string(96, 'c'), kFinished},
      {"97 bytes", "", std::string(97, 'c'), "", "Quillfern日本語化", kFinished},
      {"a line break", "", "two\nlines", "", "Quillfern日本語化", kFinished},
      {"a lead byte alone", "", "cap\x82", "", "Quillfern日本語化", kFinished},
      {"an undo", "鷹の目", "", "1", "鷹の目日本語化の取り消し", "取り消しが終了しました",
       "すべてのファイルはすでに取り消されています。"},
      {"an undo with a caption", "", std::string(96, 'c'), "1", std::string(96, 'c') + "の取り消し",
       "取り消しが終了しました", "すべてのファイルはすでに取り消されています。"},
  };
  for (const Case& c : cases) {
    for (bool withTable : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (withTable ? ", with the table" : ", without it"));
      TempFolder product;
      startFolder = product.path() + kFolderSeparator;
      WriteFileWithTime(product.file("a.dll"), kOldA, kOldTime);
      productName.assign(c.title.begin(), c.title.end());
      caption.assign(c.caption.begin(), c.caption.end());
      undoMark.assign(c.mark.begin(), c.mark.end());
      const Bytes bytes = EncodePackage(Records());
      checksums = withTable ? TableOf(bytes) : Bytes{};
      ui = &InstallScriptedUi();
      ASSERT_EQ(RunBytes(bytes).failed, 0);
      EXPECT_EQ(Boxes(), std::vector<std::string>{c.shownCaption + "|" + c.finished});
      EXPECT_EQ(ReadFileBytes(product.file("a.dll")), kNewA);
      if (withTable) {
        ui = &InstallScriptedUi();
        EXPECT_EQ(RunBytes(bytes).outcome, RunEnding::AlreadyRestored);
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.shownCaption + "|" + c.alreadyDone});
      }
    }
  }
}

struct VersionCase {
  const char* name;
  std::int32_t startTime;            // a.dll in the start folder: another build, at this time
  std::vector<std::string> choices;  // files picked in the dialog ("start" or "right")
  std::deque<int> yesNo;             // answers to the time question and the continue prompt
  std::vector<std::string> boxes;    // before the continue prompt and the final box
  bool restored;                     // a.dll ends as the new file (in the folder of "right")
};

// Another build in the start folder, found in the first test or picked in the dialog, is
// refused with its reason each time, also after its time stamp was accepted (the question
// shows dates with the table); the right file, picked in another folder, restores. A
// search cancelled leaves the file out, and No to the question then changes nothing.
TEST_F(ChecksumRestoreTest, AnotherVersionIsRefusedWithItsReasonUntilTheRightOneIsPicked) {
  const auto date = [](std::int32_t time) {
    const std::time_t seconds = time;
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", std::localtime(&seconds));
    return std::string(text);
  };
  const std::string timeBox = "a.dll|ﾀｲﾑｽﾀﾝﾌﾟｴﾗｰ  要求 " + date(kOldTime) + "  指定 " +
                              date(kOldTime + 5400) + "\n ｴﾗｰを無視して復元しますか？";
  const VersionCase cases[] = {
      {"first test, then cancel, then No",
       kOldTime,
       {},
       {kAnswerNo},
       {kVersionBox, kSpecifyA, LeftOutQuestionBox("a.dll"), NothingChangedBox(kStoppedWhy)},
       false},
      {"first test, then the same file in the dialog, then the right one",
       kOldTime,
       {"start", "right"},
       {},
       {kVersionBox, kSpecifyA, kVersionBox, FinalBox()},
       true},
      {"time question answered Yes, then the contents",
       kOldTime + 5400,
       {"start", "right"},
       {kAnswerYes},
       {kSpecifyA, timeBox, kVersionBox, FinalBox()},
       true},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder start;
    TempFolder right;
    startFolder = start.path() + kFolderSeparator;
    WriteFileWithTime(start.file("a.dll"), kOtherBuildA, c.startTime);
    WriteFileWithTime(right.file("a.dll"), kOldA, kOldTime);
    ui = &InstallScriptedUi();
    for (const std::string& choice : c.choices) {
      ui->dialogChoices.push_back(choice == "start" ? start.file("a.dll") : right.file("a.dll"));
    }
    ui->yesNoAnswers = c.yesNo;
    const RunSummary summary = RunWithTable();
    EXPECT_EQ(Boxes(), c.boxes);
    // The other build is never rebuilt, moved or consumed.
    EXPECT_EQ(ReadFileBytes(start.file("a.dll")), kOtherBuildA);
    EXPECT_EQ(ReadFileBytes(right.file("a.dll")), c.restored ? kNewA : kOldA);
    EXPECT_EQ(summary.failed, c.restored ? 0 : 1);
    EXPECT_EQ(summary.outcome, c.restored ? RunEnding::AllRestored : RunEnding::Stopped);
    // Stopped at the question, the run wrote nothing, not even the new file.
    EXPECT_EQ(FileExists(start.file("b.txt")), false);
  }
}

// Rebuilt bytes that would not be the new file are found before the disk changes: the
// last record's ops are damaged (the table holds the true file), so the first record,
// which could go, is not restored either; the final box names the file.
TEST_F(ChecksumRestoreTest, RebuiltBytesThatAreNotTheNewFileAreNeverWritten) {
  Put("a.dll", kOldA);
  Put("b.txt", {1, 2, 3});
  std::vector<TestRecord> records = Records();
  records[1].ops[0].data[5] ^= 0xFF;
  const Bytes damaged = EncodePackage(records);
  checksums = TableOf(damaged);
  const RunSummary summary = RunBytes(damaged);
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(summary.outcome, RunEnding::NothingChanged);
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{kTargetBox, NothingChangedBox(FailedFileWhy("b.txt"))}));
  EXPECT_EQ(Read("a.dll"), kOldA);
  EXPECT_EQ(FileModifiedTime(Path("a.dll")), kOldTime);
  EXPECT_EQ(Read("b.txt"), (Bytes{1, 2, 3}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.dll", "b.txt"}));
  EXPECT_TRUE(ui->lines.empty());
}

// The same patch run twice: the second run finds every record done and asks nothing; a
// backup that a killed run left beside a finished record goes with it.
TEST_F(ChecksumRestoreTest, ASecondRunAsksNothingAndLeavesTheFolderAsItIs) {
  for (bool killedBeforeTheDelete : {false, true}) {
    SCOPED_TRACE(killedBeforeTheDelete ? "backup left by a killed run" : "plain second run");
    TempFolder product;
    startFolder = product.path() + kFolderSeparator;
    WriteFileWithTime(product.file("a.dll"), kOldA, kOldTime);
    ASSERT_EQ(RunWithTable().failed, 0);
    if (killedBeforeTheDelete) {
      WriteFileWithTime(product.file("$.dll"), kOldA, kOldTime);
    }
    ui = &InstallScriptedUi();
    const RunSummary again = RunWithTable();
    EXPECT_EQ(again.failed, 0);
    EXPECT_EQ(again.outcome, RunEnding::AlreadyRestored);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kAlreadyRestoredBox});
    EXPECT_TRUE(ui->dialogs.empty());
    ASSERT_EQ(ui->lines.size(), 2u);
    EXPECT_EQ(ui->lines[1].y, 20);
    EXPECT_EQ(ListFolder(product.path()), (std::vector<std::string>{"a.dll", "b.txt"}));
    EXPECT_EQ(ReadFileBytes(product.file("a.dll")), kNewA);
    EXPECT_EQ(FileModifiedTime(product.file("a.dll")), kNewTime);
  }
}

// A target that stands with the new size and time but other bytes is not done: the
// record asks for its source as it always did.
TEST_F(ChecksumRestoreTest, ATargetWithTheNewTimeButOtherBytesIsNotTakenForDone) {
  Put("b.txt", PatternBytes(kNewB.size(), 99), kNewTime);
  Put("a.dll", kOldA);
  const RunSummary summary = RunWithTable();
  EXPECT_EQ(summary.failed, 0);
  EXPECT_EQ(Read("b.txt"), kNewB);
}

// A package cut at a record boundary is well formed; only its table tells it is not the
// whole package. Another package's table, or a damaged one, is refused the same way.
TEST_F(ChecksumRestoreTest, ATableThatDoesNotBelongToThePackageStopsTheRunBeforeAnything) {
  const Bytes whole = EncodePackage(Records());
  RecordTable scan;
  ScanPackage(whole.data(), static_cast<std::int32_t>(whole.size()), &scan);
  const Bytes cut(whole.begin(), whole.begin() + scan.offsets[1]);
  const Bytes other = EncodePackage({Create("b.txt", kNewB)});
  Bytes damaged = TableOf(whole);
  damaged[22] ^= 0x01;
  struct Case {
    const char* name;
    Bytes package;
    Bytes table;
  } const cases[] = {
      {"cut package", cut, TableOf(whole)},
      {"another package's table", whole, EncodeChecksums(other, {{false, {}, kNewB}})},
      {"damaged table", whole, damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder product;
    startFolder = product.path() + kFolderSeparator;
    WriteFileWithTime(product.file("a.dll"), kOldA, kOldTime);
    ui = &InstallScriptedUi();
    checksums = c.table;
    const RunSummary summary = RunBytes(c.package);
    EXPECT_TRUE(summary.refused);
    EXPECT_EQ(summary.attempted, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kRefusedBox});
    EXPECT_EQ(ListFolder(product.path()), std::vector<std::string>{"a.dll"});
    EXPECT_EQ(ReadFileBytes(product.file("a.dll")), kOldA);
  }
}

// Without a table nothing tells another build from the right one: it is rebuilt into a
// wrong file, as it always was. The table is an addition, never a change.
TEST_F(ChecksumRestoreTest, WithoutATableAnotherBuildIsRebuiltAsItAlwaysWas) {
  Put("a.dll", kOtherBuildA);
  const RunSummary summary = Run(Records());
  EXPECT_EQ(summary.failed, 0);
  EXPECT_FALSE(summary.refused);
  EXPECT_EQ(Boxes(), std::vector<std::string>{FinalBox()});
  EXPECT_NE(Read("a.dll"), kNewA);
  EXPECT_EQ(Read("a.dll").size(), kNewA.size());
}

#ifndef _WIN32
// The host checks a large source in two halves at once (the Windows patcher in one go,
// and under wine a file this size takes minutes). A byte changed on either side of the
// middle, or past the new file's end, is found all the same; a run across the middle, a
// new file shorter or longer than the source, and the right source restores.
TEST_F(ChecksumRestoreTest, ALargeSourceIsCheckedWholeOnBothSidesOfItsMiddle) {
  constexpr std::size_t kLarge = std::size_t{10} << 20;
  constexpr std::size_t kMiddle = kLarge / 2;
  if (restorePath == RestorePath::ImagesFirst) {
    GTEST_SKIP() << "the check is the same code whichever way the records are rebuilt";
  }
  const Bytes old = PatternBytes(kLarge, 23);
  flushWrites = false;
  struct Shape {
    std::size_t newSize;
    std::vector<std::size_t> changed;  // 0: the right source
  };
  // A byte past a shorter new file's end is found by the source's own sum alone.
  const std::vector<Shape> shapes = {{kLarge, {0, 1000, kMiddle + 1, kLarge - 1}},
                                     {kLarge - (1u << 20), {0, kLarge - 1}},
                                     {kLarge + (1u << 20), {0, kMiddle + 1}}};
  for (const Shape& shape : shapes) {
    const std::size_t newSize = shape.newSize;
    Bytes target = old;
    target.resize(newSize, 0x5A);
    for (const std::size_t at : {std::size_t{5}, kMiddle - 3, kMiddle + 2, newSize - 9}) {
      target[at] ^= 0x33;
    }
    const Bytes patch = EncodePackage({Rebuild("a.dll", target, "a.dll", old)});
    for (const std::size_t changed : shape.changed) {
      SCOPED_TRACE("new size " + std::to_string(newSize) + ", source changed at " +
                   std::to_string(changed));
      ui = &InstallScriptedUi();
      Bytes source = old;
      source[changed] ^= 0x21;
      Put("a.dll", changed == 0 ? old : source);
      checksums = EncodeChecksums(patch, {{true, old, target}});
      const RunSummary summary = RunBytes(patch);
      ExpectRebuiltOrRefused(summary, "a.dll", changed == 0, target, source, kVersionBox);
    }
  }
}
#endif

}  // namespace
