#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "fileio/fileio.h"
#include "fileio/test_hooks.h"
#include "restore/paths.h"
#include "restore/restore_state.h"
#include "tests/restore/restore_fixture.h"
#include "tests/support/windows_names.h"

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
}

// The patcher started in the wrong folder; the user picks the right file in a subfolder
// of the product. The record and every later one are composed from the product's root,
// so the renamed target lands beside its source and the next record needs no question.
TEST_F(RecordRestoreTest, SourcePickedInItsSubfolderLeavesTheBaseFolderAtTheProductRoot) {
  TempFolder product;
  const std::string s(1, kFolderSeparator);
  ASSERT_TRUE(std::filesystem::create_directory(product.file("lang")));
  const Bytes mo = PatternBytes(3000, 5);
  const Bytes moJa = Edited(mo, 40, "ja");
  const Bytes exe = PatternBytes(9000, 6);
  const Bytes exeNew = Edited(exe, 4000, "patched");
  WriteFileWithTime(product.file("lang" + s + "messages.mo"), mo, kOldTime);
  WriteFileWithTime(product.file("kestrel.exe"), exe, kOldTime);
  ui->dialogChoices = {product.file("lang" + s + "messages.mo")};
  const RunSummary summary = Run({Rebuild("lang\\grep_ja.mo", moJa, "lang\\messages.mo", mo),
                                  Rebuild("kestrel.exe", exeNew, "kestrel.exe", exe)});
  EXPECT_EQ(summary.failed, 0);
  EXPECT_EQ(ui->dialogs.size(), 1u);
  EXPECT_EQ(ReadFileBytes(product.file("lang" + s + "grep_ja.mo")), moJa);
  EXPECT_EQ(ListFolder(product.file("lang")), std::vector<std::string>{"grep_ja.mo"});
  EXPECT_EQ(ReadFileBytes(product.file("kestrel.exe")), exeNew);
  EXPECT_EQ(ListFolder(product.path()), (std::vector<std::string>{"kestrel.exe", "lang"}));
  EXPECT_TRUE(Names().empty());
}

// The final delete never removes the file just written, and never spares a backup that
// is another file: on the host Abc.dat's backup $bc.dat and the target $BC.dat are two
// files; on Windows they are one.
TEST_F(RecordRestoreTest, TargetSpeltLikeTheBackupIsComparedAsThePlatformComparesNames) {
  Put("Abc.dat", kOld);
  const RunSummary summary = Run({Rebuild("$BC.dat", kNew, "Abc.dat", kOld)});
  EXPECT_EQ(summary.failed, 0);
  const bool caseBlind = kFolderSeparator == '\\';
  const std::string left = caseBlind ? "$bc.dat" : "$BC.dat";
  EXPECT_EQ(Names(), std::vector<std::string>{left});
  EXPECT_EQ(Read(left), kNew);
}

// Japanese names in the package are code page 932, on both platforms; the file system
// holds them in its own spelling. Names whose second byte is 0x5C (表, ソ) stay whole,
// and a backup name of a name that begins with a double-byte character works too.
TEST_F(RecordRestoreTest, JapaneseNamesGiveTheSameFilesOnEveryPlatform) {
  const Bytes game = PatternBytes(3000, 40);
  const Bytes gameNew = Edited(game, 16, "patched");
  const Bytes table = PatternBytes(900, 41);
  const Bytes tableNew = Edited(table, 800, "ja");
  Put(OnDisk("ソフト.exe"), game);
  Put(OnDisk("旧表.dat"), table);
  const RunSummary summary = Run({Rebuild("ソフト.exe", gameNew, "ソフト.exe", game),
                                  Rebuild("表示.dat", tableNew, "旧表.dat", table),
                                  Create("説明書.txt", {'r', 'e', 'a', 'd'})});
  EXPECT_EQ(summary.failed, 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{FinalBox()});
  std::vector<std::string> names = {OnDisk("ソフト.exe"), OnDisk("表示.dat"), OnDisk("説明書.txt")};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Names(), names);
  EXPECT_EQ(Read(OnDisk("ソフト.exe")), gameNew);
  EXPECT_EQ(Read(OnDisk("表示.dat")), tableNew);
  EXPECT_EQ(FileModifiedTime(Path(OnDisk("説明書.txt"))), kNewTime);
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

// A failed record leaves the product with its file: the source goes back to its own
// name, and whatever the record created at the target goes.
TEST_F(RecordRestoreTest, TargetThatCannotBeWrittenPutsTheSourceBack) {
  Put("a.dll", kOld);
  std::filesystem::create_directory(Path("b.dll"));
  const RunSummary summary = Run({Rebuild("b.dll", kNew, "a.dll", kOld)});
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(Read("a.dll"), kOld);
  EXPECT_EQ(FileModifiedTime(Path("a.dll")), kOldTime);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.dll", "b.dll"}));
  EXPECT_TRUE(ui->lines.empty());
  EXPECT_EQ(Boxes(), (std::vector<std::string>{Path("b.dll") + "|ファイルがオープンできません。",
                                               ContinueBox(), FinalBox()}));
}

// When something takes the source's name while the record fails, the source cannot go
// back: it stays whole under its backup name, and the user is told where it is.
TEST_F(RecordRestoreTest, SourceThatCannotGoBackStaysUnderItsBackupNameAndTheUserIsTold) {
  Put("a.dll", kOld);
  std::filesystem::create_directory(Path("b.dll"));
  const Bytes intruder = PatternBytes(40, 9);
  const std::string sourcePath = Path("a.dll");
  ui->onBox = [&](const ShownBox& box) {
    if (box.caption == Path("b.dll")) {
      WriteFileBytes(sourcePath, intruder);
    }
  };
  const RunSummary summary = Run({Rebuild("b.dll", kNew, "a.dll", kOld)});
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(Read("$.dll"), kOld);
  EXPECT_EQ(Read("a.dll"), intruder);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{Path("b.dll") + "|ファイルがオープンできません。",
                                               "a.dll|元ファイルを元の名前に戻せません。\n" +
                                                   Path("$.dll") + " に残っています。",
                                               ContinueBox(), FinalBox()}));
}

// The backup is the only whole copy until the target is on the disk: a flush that fails
// fails the record, and the source comes back, in place or beside a new name.
TEST_F(RecordRestoreTest, TargetThatCannotBeFlushedFailsTheRecordBeforeTheBackupGoes) {
  for (const char* target : {"a.dll", "b.dll"}) {
    ui = &InstallScriptedUi();
    Put("a.dll", kOld);
    FailNextFlush();
    const RunSummary summary = Run({Rebuild(target, kNew, "a.dll", kOld)});
    EXPECT_EQ(summary.failed, 1) << target;
    EXPECT_EQ(Read("a.dll"), kOld) << target;
    EXPECT_EQ(FileModifiedTime(Path("a.dll")), kOldTime) << target;
    EXPECT_EQ(Names(), std::vector<std::string>{"a.dll"}) << target;
    EXPECT_EQ(Boxes(), (std::vector<std::string>{ContinueBox(), FinalBox()})) << target;
  }
  // A record without a source has no backup to keep: it is not flushed at all, and the
  // armed failure is still there for the next flush.
  ui = &InstallScriptedUi();
  FailNextFlush();
  EXPECT_EQ(Run({Create("c.txt", {7})}).failed, 0);
  EXPECT_FALSE(FlushFile(Path("c.txt").c_str()));
}

// Where a record's images cannot be had, it streams instead of failing: the same folder
// and no memory box. Only a target that is the very file its source is read from cannot
// be streamed; it fails with the memory box, and the source goes back.
TEST_F(RecordRestoreTest, ImagesThatCannotBeHadMakeTheRecordStream) {
  restorePath = RestorePath::ImagesFirst;
  SetRunChoices(&run, nullptr, restorePath);
  struct Case {
    const char* name;
    bool withSource;
    std::int32_t skip;  // successful allocations before the one that fails
  };
  const Case cases[] = {
      {"source image", true, 0},
      {"target image after a source", true, 1},
      {"empty image without a source", false, 0},
      {"target image without a source", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui = &InstallScriptedUi();
    Put("a.dll", kOld);
    FailNextAllocation(c.skip);
    const RunSummary summary =
        Run({c.withSource ? Rebuild("b.dll", kNew, "a.dll", kOld) : Create("b.dll", kNew)});
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{FinalBox()});
    EXPECT_EQ(Read("b.dll"), kNew);
    EXPECT_EQ(FileModifiedTime(Path("b.dll")), kNewTime);
    EXPECT_EQ(Exists("a.dll"), !c.withSource);
    EXPECT_FALSE(Exists("$.dll"));
    std::filesystem::remove(Path("b.dll"));
    // The images were tried: the failure armed for them has been taken.
    unsigned char* probe = AllocateBlock(1);
    EXPECT_NE(probe, nullptr);
    ReleaseBlock(probe);
  }

  ui = &InstallScriptedUi();
  std::filesystem::remove(Path("a.dll"));
  Put("a.dll", kOld);
  FailNextAllocation(0);
  const RunSummary summary = Run({Rebuild("$.dll", kNew, "a.dll", kOld)});
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"メモリーエラー！|メモリーエリアが確保できません",
                                               ContinueBox(), FinalBox()}));
  EXPECT_EQ(Names(), std::vector<std::string>{"a.dll"});
  EXPECT_EQ(Read("a.dll"), kOld);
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

// A target that leads to the backup under another spelling is the backup: written, it
// would overwrite the source being read, and the backup's delete would then take the new
// file too, leaving neither. The record is refused as a data error, with the source back
// under its own name, before anything is written.
struct BackupAlias {
  const char* name;
  // Makes the alias in the folder (before the run, while the source has its own name) and
  // gives the target name that leads to the backup "$uillfern-main.exe".
  std::string (*make)(const std::string& folder);
  // A trailing dot is a name Windows cannot hold: the name rule refuses it first, with
  // the box of names that leave the folder, before the source is moved at all.
  bool refusedByName;
};

#ifdef _WIN32
std::string TrailingDot(const std::string&) {
  return "$uillfern-main.exe.";
}
std::string ShortName(const std::string& folder) {
  // The short name Windows gives the backup, learnt from a file of that name.
  const std::string backup = folder + "\\$uillfern-main.exe";
  WriteFileBytes(backup, {1});
  char shortPath[MAX_PATH] = "";
  GetShortPathNameA(backup.c_str(), shortPath, sizeof shortPath);
  std::filesystem::remove(backup);
  const std::string path = shortPath;
  return path.substr(path.find_last_of('\\') + 1);
}
const BackupAlias kBackupAliases[] = {{"TrailingDot", TrailingDot, true},
                                      {"ShortName", ShortName, false}};
#else
std::string HardLink(const std::string& folder) {
  std::filesystem::create_hard_link(folder + "/quillfern-main.exe", folder + "/alias.exe");
  return "alias.exe";
}
std::string SymbolicLink(const std::string& folder) {
  std::filesystem::create_symlink("$uillfern-main.exe", folder + "/alias.exe");
  return "alias.exe";
}
const BackupAlias kBackupAliases[] = {{"HardLink", HardLink, false},
                                      {"SymbolicLink", SymbolicLink, false}};
#endif

TEST_F(RecordRestoreTest, ATargetThatIsTheBackupUnderAnotherSpellingIsRefused) {
  for (const BackupAlias& alias : kBackupAliases) {
    SCOPED_TRACE(alias.name);
    ui = &InstallScriptedUi();
    TempFolder product;
    startFolder = product.path() + kFolderSeparator;
    WriteFileWithTime(product.file("quillfern-main.exe"), kOld, kOldTime);
    const std::string target = alias.make(product.path());
    ASSERT_NE(target, "$uillfern-main.exe");
    const std::vector<std::string> before = ListFolder(product.path());

    const RunSummary summary = Run({Rebuild(target, kNew, "quillfern-main.exe", kOld)});
    EXPECT_EQ(summary.failed, 1);
    const std::string refusal =
        alias.refusedByName
            ? "データエラー！|Quillfernﾌｫﾙﾀﾞの外を指すファイル名です。\n" + target
            : "データエラー！|復元先のファイル名が元ファイルのバックアップを指しています。\n" +
                  target;
    EXPECT_EQ(Boxes(), (std::vector<std::string>{refusal, ContinueBox(), FinalBox()}));
    EXPECT_TRUE(ui->lines.empty());
    EXPECT_EQ(ListFolder(product.path()), before);
    EXPECT_EQ(ReadFileBytes(product.file("quillfern-main.exe")), kOld);
    EXPECT_EQ(FileModifiedTime(product.file("quillfern-main.exe")), kOldTime);
  }
}

// The line that says a file was restored comes once the file is finished: its bytes and
// time on the disk, and the handle that wrote it closed, so that a scanner or an indexer
// opening it then, without letting others write it, cannot make the record fail.
TEST_F(RecordRestoreTest, TheProgressLineComesOnceTheTargetIsFinishedAndClosed) {
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "renamed");
    ui = &InstallScriptedUi();
    Put("a.dll", kOld);
    const std::string target = inPlace ? "a.dll" : "b.dll";
    std::intptr_t scanner = -1;
    std::int64_t timeAtTheLine = 0;
    ui->onLine = [&](const DrawnLine&) {
      timeAtTheLine = FileModifiedTime(Path(target));
      scanner = HoldLikeAScanner(Path(target));
    };
    const RunSummary summary = Run({Rebuild(target, kNew, "a.dll", kOld)});
    EXPECT_NE(scanner, -1) << "the target was still open for writing at its line";
    ReleaseHeldFile(scanner);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(timeAtTheLine, kNewTime);
    EXPECT_EQ(Names(), std::vector<std::string>{target});
    EXPECT_EQ(Read(target), kNew);
    std::filesystem::remove(Path(target));
  }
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

// A name Windows cannot hold, as a target or as a source, is refused before anything is
// moved, with the box of a name that leaves the folder: no byte goes to a device and no
// file gets another name than its record's. Names that only look close are restored.
class RestoreNames : public RestoreTest, public ::testing::WithParamInterface<WindowsNameCase> {};

TEST_P(RestoreNames, ANameWindowsCannotHoldIsRefusedBeforeAnythingIsMoved) {
  const WindowsNameCase& c = GetParam();
  const std::string name = c.name;
  // The name as this platform spells it, separators and all.
  char spelt[kPathBufferSize];
  ASSERT_TRUE(JoinPath("", c.name, spelt, sizeof spelt, Cp932LeadByte));
  const std::string onDisk = OnDisk(spelt);
  const std::size_t folderEnd =
      LastComponentStart(spelt, SeparatorsOf(NameKind::Platform), Cp932LeadByte);
  if (c.problem == WindowsNameProblem::None && folderEnd > 0) {
    // Made by the platform's own call: the narrow names of std::filesystem are not code
    // page 932 on Windows.
    const std::string folderPath = Path(OnDisk(std::string(spelt, folderEnd - 1)));
#ifdef _WIN32
    ASSERT_TRUE(CreateDirectoryA(folderPath.c_str(), nullptr));
#else
    ASSERT_TRUE(std::filesystem::create_directory(folderPath));
#endif
  }
  Put("a.dll", kOld);
  const std::vector<std::string> before = Names();
  const RunSummary summary = Run({Create(name, {1, 2, 3}), Rebuild("b.dll", kNew, name, kOld)});
  const std::string refused = "データエラー！|Quillfernﾌｫﾙﾀﾞの外を指すファイル名です。\n" + name;
  if (c.problem == WindowsNameProblem::None) {
    EXPECT_EQ(summary.failed, 1);  // the second record's source is not there
    EXPECT_EQ(ReadFileBytes(Path(onDisk)), (Bytes{1, 2, 3}));
    EXPECT_NE(Boxes().front(), refused);
    return;
  }
  EXPECT_EQ(summary.failed, 2);
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{refused, ContinueBox(), refused, ContinueBox(), FinalBox()}));
  EXPECT_TRUE(ui->lines.empty());
  EXPECT_EQ(Names(), before);
  EXPECT_EQ(Read("a.dll"), kOld);
}

INSTANTIATE_TEST_SUITE_P(Names, RestoreNames, ::testing::ValuesIn(kWindowsNameCases),
                         [](const ::testing::TestParamInfo<WindowsNameCase>& row) {
                           return std::string(row.param.label);
                         });

TEST_F(RecordRestoreTest, LongestNamesInADeepFolderNeverOverflow) {
  // A base folder of 259 bytes and names of 255 bytes: the paths cannot be composed on every
  // platform, but nothing may overflow; the record fails or is written, never worse.
  startFolder = std::string(259, 'd');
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
