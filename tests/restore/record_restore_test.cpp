#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "fileio/fileio.h"
#include "restore/restore_state.h"
#include "tests/restore/restore_fixture.h"

namespace {

const Bytes kOld = PatternBytes(70000, 1);  // over 64 KiB: several chunks each way

Bytes Edited(Bytes bytes, std::size_t at, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[at + i] = static_cast<std::uint8_t>(text[i]);
  }
  return bytes;
}

const Bytes kNew = Edited(Edited(kOld, 100, "Restored text"), 50000, "more");

using RecordRestoreTest = RestoreTest;

TEST_F(RecordRestoreTest, RebuildInPlaceLeavesTheNewFileWithItsTimesAndNoBackup) {
  Put("quill.pak", kOld);
  const RunSummary summary = Run({Rebuild("quill.pak", kNew, "quill.pak", kOld)});
  EXPECT_EQ(summary.failed, 0);
  // Times first: reading the file may move its access time.
  EXPECT_EQ(FileModifiedTime(Path("quill.pak")), kNewTime);
  EXPECT_EQ(FileAccessTime(Path("quill.pak")), kNewTime);
  EXPECT_EQ(Read("quill.pak"), kNew);
  EXPECT_EQ(Names(), std::vector<std::string>{"quill.pak"});
  EXPECT_EQ(Boxes(), std::vector<std::string>{FinalBox()});
  ASSERT_EQ(ui->lines.size(), 1u);
  EXPECT_EQ(ui->lines[0].text, RestoredLine("quill.pak"));
  EXPECT_EQ(ui->lines[0].x, 0);
  EXPECT_EQ(ui->lines[0].y, 0);
}

TEST_F(RecordRestoreTest, RecordWithAnotherNameConsumesItsSource) {
  Put("strings.dat", kOld);
  Run({Rebuild("strings_ja.dat", kNew, "strings.dat", kOld)});
  EXPECT_EQ(Names(), std::vector<std::string>{"strings_ja.dat"});
  EXPECT_EQ(Read("strings_ja.dat"), kNew);
}

TEST_F(RecordRestoreTest, ChainTurnsAIntoBAndBackIntoA) {
  const Bytes a = PatternBytes(5000, 2);
  const Bytes b = Edited(a, 10, "B file");
  Put("a.bin", a);
  // The second record expects the time the first one gave its target.
  Run({Rebuild("b.bin", b, "a.bin", a), Rebuild("a.bin", a, "b.bin", b, kNewTime)});
  EXPECT_EQ(Names(), std::vector<std::string>{"a.bin"});
  EXPECT_EQ(Read("a.bin"), a);
  EXPECT_EQ(ui->lines.size(), 2u);
}

TEST_F(RecordRestoreTest, RecordWithoutSourceReplacesAFileAndDeletesNothing) {
  Put("fonts.cfg", Bytes(5000, 'x'));
  Put("other.txt", Bytes(3, 'o'));
  const Bytes cfg = {'[', 'f', ']', '\n'};
  Run({Create("fonts.cfg", cfg)});
  EXPECT_EQ(Read("fonts.cfg"), cfg);
  EXPECT_EQ(FileModifiedTime(Path("fonts.cfg")), kNewTime);
  EXPECT_EQ(Names(), (std::vector<std::string>{"fonts.cfg", "other.txt"}));
  EXPECT_EQ(Boxes(), std::vector<std::string>{FinalBox()});
}

TEST_F(RecordRestoreTest, EmptyTargetIsWrittenAndStillDrawsItsLine) {
  Run({Create("empty.txt", {})});
  EXPECT_TRUE(Read("empty.txt").empty());
  ASSERT_EQ(ui->lines.size(), 1u);
}

TEST_F(RecordRestoreTest, SourceChosenInAnotherFolderMovesTheWorkThere) {
  TempFolder other;
  WriteFileWithTime(other.file("a.dll"), kOld, kOldTime);
  Put("b.dll", kOld);  // only in the start folder
  ui->dialogChoices = {other.file("a.dll"), ""};
  ui->yesNoAnswers = {kAnswerYes};
  const RunSummary summary =
      Run({Rebuild("a.dll", kNew, "a.dll", kOld), Rebuild("b.dll", kNew, "b.dll", kOld)});

  // The first record is restored in the other folder, with its backup made and deleted there.
  EXPECT_EQ(ReadFileBytes(other.file("a.dll")), kNew);
  EXPECT_EQ(ListFolder(other.path()), std::vector<std::string>{"a.dll"});
  // The second record looks in the new folder first, so it asks, and the cancel fails it.
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(Read("b.dll"), kOld);
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{"a.dll|Quillfernﾌｫﾙﾀﾞのa.dllﾌｧｲﾙを指定してください。",
                                      "b.dll|Quillfernﾌｫﾙﾀﾞのb.dllﾌｧｲﾙを指定してください。",
                                      ContinueBox(), FinalBox()}));
  EXPECT_EQ(BaseFolderNow(), other.path() + kFolderSeparator);
}

TEST_F(RecordRestoreTest, FileChosenUnderAnotherNameIsConsumed) {
  Put("copy-of-a.dll", kOld);
  ui->dialogChoices = {Path("copy-of-a.dll")};
  Run({Rebuild("a.dll", kNew, "a.dll", kOld)});
  EXPECT_EQ(Names(), std::vector<std::string>{"a.dll"});
  EXPECT_EQ(Read("a.dll"), kNew);
}

TEST_F(RecordRestoreTest, ReadOnlySourceIsMovedAndItsBackupStillDeleted) {
  Put("a.dll", kOld);
  ASSERT_TRUE(MakeFileReadOnly(Path("a.dll").c_str()));
  Run({Rebuild("b.dll", kNew, "a.dll", kOld)});
  EXPECT_EQ(Names(), std::vector<std::string>{"b.dll"});
  EXPECT_EQ(Read("b.dll"), kNew);
}

TEST_F(RecordRestoreTest, StaleBackupsOfAnEarlierRunAreReplacedNeverRead) {
  for (bool readOnly : {false, true}) {
    ui = &InstallScriptedUi();
    Put("a.dll", kOld);
    Put("$.dll", Bytes(kOld.size(), 0xEE));  // the backup name of "a.dll" is "$.dll"
    if (readOnly) {
      ASSERT_TRUE(MakeFileReadOnly(Path("$.dll").c_str()));
    }
    const RunSummary summary = Run({Rebuild("a.dll", kNew, "a.dll", kOld)});
    EXPECT_EQ(summary.failed, 0) << readOnly;
    EXPECT_EQ(Read("a.dll"), kNew) << readOnly;
    EXPECT_EQ(Names(), std::vector<std::string>{"a.dll"}) << readOnly;
  }
}

TEST_F(RecordRestoreTest, BackupThatCannotBeRemovedFailsTheRecordAndKeepsTheSource) {
  Put("a.dll", kOld);
  std::filesystem::create_directory(Path("$.dll"));  // nothing can delete or replace it
  const RunSummary summary = Run({Rebuild("a.dll", kNew, "a.dll", kOld)});
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(Read("a.dll"), kOld);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"ファイルオープンエラー！|" + Path("$.dll"),
                                               ContinueBox(), FinalBox()}));
}

TEST_F(RecordRestoreTest, TargetThatCannotBeWrittenLeavesTheSourceUnderItsBackupName) {
  Put("a.dll", kOld);
  std::filesystem::create_directory(Path("b.dll"));
  const RunSummary summary = Run({Rebuild("b.dll", kNew, "a.dll", kOld)});
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(Read("$.dll"), kOld);
  EXPECT_FALSE(Exists("a.dll"));
  EXPECT_TRUE(ui->lines.empty());
  EXPECT_EQ(Boxes(), (std::vector<std::string>{Path("b.dll") + "|ファイルがオープンできません。",
                                               ContinueBox(), FinalBox()}));
}

TEST_F(RecordRestoreTest, MemoryFailuresFailTheRecordWithTheirMessage) {
  const std::string memory = "メモリーエラー！|メモリーエリアが確保できません";
  struct Case {
    const char* name;
    bool withSource;
    std::int32_t skip;  // successful allocations before the one that fails
    std::vector<std::string> boxes;
    const char* sourceLeftAs;
  };
  const Case cases[] = {
      {"source image", true, 0, {memory, ContinueBox(), FinalBox()}, "$.dll"},
      {"target image after a source", true, 1, {memory, ContinueBox(), FinalBox()}, "$.dll"},
      {"empty image without a source", false, 0, {ContinueBox(), FinalBox()}, "a.dll"},
      {"target image without a source", false, 1, {memory, ContinueBox(), FinalBox()}, "a.dll"},
  };
  for (const Case& c : cases) {
    ui = &InstallScriptedUi();
    std::filesystem::remove_all(Path("$.dll"));
    Put("a.dll", kOld);
    FailNextAllocation(c.skip);
    const RunSummary summary =
        Run({c.withSource ? Rebuild("b.dll", kNew, "a.dll", kOld) : Create("b.dll", kNew)});
    EXPECT_EQ(summary.failed, 1) << c.name;
    EXPECT_EQ(Boxes(), c.boxes) << c.name;
    EXPECT_EQ(Read(c.sourceLeftAs), kOld) << c.name;
    EXPECT_FALSE(Exists("b.dll")) << c.name;
    std::filesystem::rename(Path(c.sourceLeftAs), Path("a.dll"));
  }
}

TEST_F(RecordRestoreTest, ProgressLinesLeaveNoGapAfterAFailedRecord) {
  Put("a.dll", kOld);
  Run({Create("one.txt", {1}), Rebuild("x.dll", kNew, "missing.dll", kOld), Create("two.txt", {2}),
       Rebuild("a.dll", kNew, "a.dll", kOld)});
  ASSERT_EQ(ui->lines.size(), 3u);
  EXPECT_EQ(ui->lines[0].y, 0);
  EXPECT_EQ(ui->lines[1].y, 20);
  EXPECT_EQ(ui->lines[2].y, 40);
  EXPECT_EQ(ui->lines[1].text, RestoredLine("two.txt"));
}

TEST_F(RecordRestoreTest, SourceNamedLikeABackupIsUsedInPlaceNotDeleted) {
  // The user picks the backup left by an earlier failed run.
  Put("$.dll", kOld);
  ui->dialogChoices = {Path("$.dll")};
  const RunSummary summary = Run({Rebuild("a.dll", kNew, "a.dll", kOld)});
  EXPECT_EQ(summary.failed, 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"a.dll"});
  EXPECT_EQ(Read("a.dll"), kNew);
}

TEST_F(RecordRestoreTest, TargetAtTheBackupPathIsNeverDeleted) {
  Put("a.dll", kOld);
  const RunSummary summary = Run({Rebuild("$.dll", kNew, "a.dll", kOld)});
  EXPECT_EQ(summary.failed, 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"$.dll"});
  EXPECT_EQ(Read("$.dll"), kNew);
}

TEST_F(RecordRestoreTest, NamesWithFolderPartsKeepTheBackupBesideTheSource) {
  std::filesystem::create_directory(Path("data"));
  Put("data/atlas.pak", kOld);
  const RunSummary summary = Run(
      {Rebuild("data\\atlas.pak", kNew, "data\\atlas.pak", kOld), Create("data\\new.cfg", {7, 7})});
  EXPECT_EQ(summary.failed, 0);
  EXPECT_EQ(ListFolder(Path("data")), (std::vector<std::string>{"atlas.pak", "new.cfg"}));
  EXPECT_EQ(Read("data/atlas.pak"), kNew);
}

TEST_F(RecordRestoreTest, NamesThatLeaveTheFolderAreRefusedBeforeAnythingIsTouched) {
  TempFolder outside;
  const std::string escape = "..\\" + std::filesystem::path(outside.path()).filename().string();
  const std::string names[] = {escape + "\\evil.txt", "/tmp/evil.txt", "C:\\evil.txt",
                               "data\\..\\..\\evil.txt"};
  for (const std::string& name : names) {
    ui = &InstallScriptedUi();
    Put("a.dll", kOld);
    const RunSummary summary =
        Run({Create(name, {1, 2, 3}), Rebuild(name, kNew, "a.dll", kOld), Create("ok.txt", {1})});
    EXPECT_EQ(summary.failed, 2) << name;
    ASSERT_GE(ui->boxes.size(), 1u);
    EXPECT_NE(ui->boxes[0].text.find(name), std::string::npos) << name;
    EXPECT_EQ(Read("a.dll"), kOld) << name;
    EXPECT_TRUE(ListFolder(outside.path()).empty()) << name;
    EXPECT_TRUE(Exists("ok.txt")) << name;
  }
}

TEST_F(RecordRestoreTest, LongestNamesInADeepFolderNeverOverflow) {
  // A base folder of 259 bytes and names of 255 bytes: the paths cannot be composed on every
  // platform, but nothing may overflow; the record fails or is written, never worse.
  std::string deep(259, 'd');
  std::snprintf(BaseFolder, sizeof BaseFolder, "%s", deep.c_str());
  const std::string name(255, 'n');
  const RunSummary summary = Run({Create(name, {1}), Rebuild(name, {2}, name, {3})});
  EXPECT_EQ(summary.attempted, 2);
  EXPECT_EQ(summary.failed, 2);
}

TEST_F(RecordRestoreTest, MalformedRecordFailsWithAMessageAndTheRunGoesOn) {
  TestRecord broken = Create("broken.txt", Bytes(16, 1));
  broken.newSize = 1000;  // the ops produce far less than this
  Put("broken.txt", {9});
  const RunSummary summary = Run({broken, Create("ok.txt", {1})});
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(Read("broken.txt"), Bytes{9});
  EXPECT_TRUE(Exists("ok.txt"));
  ASSERT_EQ(ui->boxes.size(), 3u);
  EXPECT_EQ(ui->boxes[0].caption, "データエラー！");
  EXPECT_EQ(ui->boxes[1].caption + "|" + ui->boxes[1].text, ContinueBox());
}

TEST_F(RecordRestoreTest, ChosenFileIsUsedUnderItsOwnNameWhateverBytesItHolds) {
  // On the host a file name may hold a backslash; the dialog's choice is that one file,
  // never a path through a folder of a similar name.
  if (kFolderSeparator == '\\') {
    GTEST_SKIP() << "a Windows file name cannot hold a backslash";
  }
  std::filesystem::create_directory(Path("x"));
  Put("x/a.dll", Bytes(kOld.size(), 0x11));  // a decoy at the path the name would map to
  Put("x\\a.dll", kOld);
  ui->dialogChoices = {Path("x\\a.dll")};
  const RunSummary summary = Run({Rebuild("b.dll", kNew, "a.dll", kOld)});
  EXPECT_EQ(summary.failed, 0);
  EXPECT_EQ(Read("b.dll"), kNew);
  EXPECT_FALSE(Exists("x\\a.dll"));
  EXPECT_EQ(Read("x/a.dll"), Bytes(kOld.size(), 0x11));
}

}  // namespace
