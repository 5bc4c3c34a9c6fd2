// What a run with a checksum table promises beyond its records: it never touches a file
// it did not make (a backup or its journal takes a name where nothing stands and that no
// record uses), one run works in a folder at a time, the take-back never removes a kept
// source, a take-back that cannot put everything back says so and where each file is,
// the room is measured where the targets go, and a large source's check shows progress.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "fileio/fileio.h"
#include "fileio/test_hooks.h"
#include "tests/restore/restore_fixture.h"
#include "tests/support/extended_builder.h"

namespace {

const Bytes kOldA = PatternBytes(9000, 41);
const Bytes kNewA = [] {
  Bytes bytes = kOldA;
  bytes[200] ^= 0x5A;
  bytes.resize(9050, 0x20);
  return bytes;
}();
const Bytes kUsers = PatternBytes(321, 42);  // a file of the product that no record names
const Bytes kNewFile = PatternBytes(777, 43);

using Files = std::map<std::string, Bytes>;

class RunPromiseTest : public RestoreTest {
 protected:
  void TearDown() override { SetFreeSpace(-1); }

  Files Contents() const {
    Files files;
    for (const std::string& name : Names()) {
      if (!std::filesystem::is_directory(Path(name))) {
        files[name] = Read(name);
      }
    }
    return files;
  }

  // a.dat rebuilt in place, then whatever records a case adds after it.
  RunSummary RunWith(const std::vector<TestRecord>& more, const std::vector<SumRow>& moreRows) {
    std::vector<TestRecord> records = {Rebuild("a.dat", kNewA, "a.dat", kOldA)};
    std::vector<SumRow> rows = {{true, kOldA, kNewA}};
    records.insert(records.end(), more.begin(), more.end());
    rows.insert(rows.end(), moreRows.begin(), moreRows.end());
    const Bytes bytes = EncodePackage(records);
    checksums = EncodeChecksums(bytes, rows);
    return RunBytes(bytes);
  }
};

// A file of the product at a backup's or the journal's usual name, or a record's new file
// there: each stays what it is, and the run takes other names for what it keeps.
struct NameCase {
  const char* name;
  Files before;                     // beside the old a.dat
  std::vector<TestRecord> records;  // after a.dat's
  std::vector<SumRow> rows;
  Files after;  // beside the new a.dat
};

class NamesInUse : public RunPromiseTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NamesInUse, NoFileOfTheProductIsTouchedAndNothingIsLeftBehind) {
  const NameCase& c = GetParam();
  Put("a.dat", kOldA);
  for (const auto& file : c.before) {
    Put(file.first, file.second);
  }
  const RunSummary summary = RunWith(c.records, c.rows);
  EXPECT_EQ(summary.outcome, RunEnding::AllRestored);
  EXPECT_EQ(Boxes(), std::vector<std::string>{FinalBox()});
  Files expected = c.after;
  expected["a.dat"] = kNewA;
  EXPECT_TRUE(Contents() == expected) << "the folder holds other files than the new version";
}

const NameCase kNameCases[] = {
    {"AProductFileAtTheBackupName", {{"$.dat", kUsers}}, {}, {}, {{"$.dat", kUsers}}},
    {"ProductFilesAtTheFirstTwoBackupNames",
     {{"$.dat", kUsers}, {"$.dat$2", kNewFile}},
     {},
     {},
     {{"$.dat", kUsers}, {"$.dat$2", kNewFile}}},
    {"ANewFileAtTheBackupName",
     {},
     {Create("$.dat", kNewFile)},
     {{false, {}, kNewFile}},
     {{"$.dat", kNewFile}}},
    {"AProductFileAtTheJournalsName",
     {{"$upd-run.jnl", kUsers}},
     {},
     {},
     {{"$upd-run.jnl", kUsers}}},
    {"ANewFileAtTheJournalsName",
     {},
     {Create("$upd-run.jnl", kNewFile)},
     {{false, {}, kNewFile}},
     {{"$upd-run.jnl", kNewFile}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, NamesInUse, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& param) {
                           return std::string(param.param.name);
                         });

// A folder another run holds (another process's patcher, here a claim of the test's own):
// one box, nothing read or changed, and the run says so. Once it is free the run restores.
TEST_F(RunPromiseTest, ASecondRunInAClaimedFolderChangesNothing) {
  Put("a.dat", kOldA);
  FolderClaim claim = kNoClaim;
  ASSERT_EQ(ClaimFolder(startFolder.c_str(), &claim), ClaimResult::Held);
  const RunSummary busy = RunWith({}, {});
  EXPECT_EQ(busy.outcome, RunEnding::Busy);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kBusyBox});
  EXPECT_TRUE(ui->dialogs.empty());
  EXPECT_TRUE(ui->lines.empty());
  EXPECT_TRUE(Contents() == (Files{{"a.dat", kOldA}}));
  ReleaseFolder(claim);

  ui = &InstallScriptedUi();
  EXPECT_EQ(RunWith({}, {}).outcome, RunEnding::AllRestored);
  EXPECT_TRUE(Contents() == (Files{{"a.dat", kNewA}}));
}

#ifndef _WIN32
// The folder is known by what it is: a claim through a link to it holds it too.
TEST_F(RunPromiseTest, AClaimHoldsTheFolderUnderEverySpelling) {
  const std::string link = folder.path() + "-link";
  ASSERT_EQ(::symlink(folder.path().c_str(), link.c_str()), 0);
  FolderClaim claim = kNoClaim;
  EXPECT_EQ(ClaimFolder((link + "/").c_str(), &claim), ClaimResult::Held);
  FolderClaim second = kNoClaim;
  EXPECT_EQ(ClaimFolder(startFolder.c_str(), &second), ClaimResult::Busy);
  EXPECT_EQ(second, kNoClaim);
  ReleaseFolder(claim);
  EXPECT_EQ(ClaimFolder(startFolder.c_str(), &second), ClaimResult::Held);
  ReleaseFolder(second);
  std::filesystem::remove(link);
}

// A broken package whose target is the source's backup through a link (d points at the
// product folder): once the source has moved, the target is the only copy of it. The
// record fails before its write is written down, and the take-back puts the source back
// instead of removing it in the target's name.
TEST_F(RunPromiseTest, ATargetThatIsTheKeptSourceByAnotherNameNeverTakesIt) {
  Put("a.dat", kOldA);
  ASSERT_EQ(::symlink(".", Path("d").c_str()), 0);
  const std::vector<TestRecord> records = {Rebuild("d\\$.dat", kNewA, "a.dat", kOldA)};
  const Bytes bytes = EncodePackage(records);
  checksums = EncodeChecksums(bytes, {{true, kOldA, kNewA}});
  const RunSummary summary = RunBytes(bytes);
  EXPECT_EQ(summary.outcome, RunEnding::NothingChanged);
  EXPECT_EQ(
      Boxes(),
      (std::vector<std::string>{
          "データエラー！|復元先のファイル名が元ファイルのバックアップを指しています。\nd\\$.dat",
          NothingChangedBox(FailedFileWhy("d\\$.dat"))}));
  EXPECT_EQ(Read("a.dat"), kOldA);
  EXPECT_EQ(FileModifiedTime(Path("a.dat")), kOldTime);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.dat", "d"}));
}
#endif

// A take-back that cannot undo a step says which, and where each file's contents are; the
// journal stays for the next run, which finishes the take-back once the way is free.
struct StuckCase {
  const char* name;
  // Done while the failure is shown: what keeps the take-back from its step.
  void (*block)(const std::string& product);
  // The box's line for it.
  std::string (*line)(const std::string& product);
};

class StuckTakeBack : public RunPromiseTest, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(StuckTakeBack, TheLastBoxTellsWhatStaysAndTheNextRunFinishesIt) {
  const StuckCase& c = GetParam();
  Put("a.dat", kOldA);
  std::filesystem::create_directory(Path("z.dat"));
  WriteFileBytes(Path("z.dat") + kFolderSeparator + "kept", {1, 2, 3});
  // a.dat in place, a new folder f, a new file n.txt, then z.dat, which cannot be written.
  const Bytes bytes = EncodePackage({Rebuild("a.dat", kNewA, "a.dat", kOldA)});
  extended = EncodeExtended(
      {ExtendedFolder("f"), ExtendedRebuild("n.txt", kNewTime, "", {}, 0, {LiteralPiece(kNewFile)}),
       ExtendedRebuild("z.dat", kNewTime, "", {}, 0, {LiteralPiece(kUsers)})});
  checksums = EncodeChecksumsV2(bytes, {{true, kOldA, kNewA}}, extended,
                                {{}, {false, {}, kNewFile}, {false, {}, kUsers}});
  const std::string product = startFolder;
  ui->onBox = [&c, product](const ShownBox& box) {
    if (box.text == "ファイルがオープンできません。") {
      c.block(product);
    }
  };
  const RunSummary summary = RunBytes(bytes);
  EXPECT_EQ(summary.outcome, RunEnding::NotTakenBack);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         startFolder + "z.dat|ファイルがオープンできません。",
                         NotTakenBackBox(c.line(startFolder), FailedFileWhy("z.dat"))}));
  EXPECT_TRUE(Exists("$upd-run.jnl")) << "the journal went with files not put back";

  // The user clears the way: the next run takes the rest back first, then restores.
  if (std::filesystem::is_directory(Path("a.dat"))) {
    std::filesystem::remove(Path("a.dat"));
  }
  std::filesystem::remove_all(Path("f") + kFolderSeparator + "user");
  std::filesystem::remove_all(Path("z.dat"));
  ui = &InstallScriptedUi();
  EXPECT_EQ(RunBytes(bytes).outcome, RunEnding::AllRestored);
  EXPECT_EQ(Read("a.dat"), kNewA);
  EXPECT_EQ(Read("n.txt"), kNewFile);
  EXPECT_EQ(Read("z.dat"), kUsers);
  EXPECT_FALSE(Exists("$upd-run.jnl"));
}

const StuckCase kStuckCases[] = {
    {"AMovedFileWhoseNameIsTaken",
     [](const std::string& product) {
       std::filesystem::remove(product + "a.dat");
       std::filesystem::create_directory(product + "a.dat");
     },
     [](const std::string& product) {
       return product + "a.dat の内容は " + product + "$.dat に残っています。";
     }},
    {"AMadeFolderThatIsNotEmpty",
     [](const std::string& product) {
       WriteFileBytes(product + "f" + kFolderSeparator + "user", {7});
     },
     [](const std::string& product) {
       return "フォルダ " + product + "f を削除できませんでした。";
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, StuckTakeBack, ::testing::ValuesIn(kStuckCases),
                         [](const ::testing::TestParamInfo<StuckCase>& param) {
                           return std::string(param.param.name);
                         });

// The dialog moves the run to the product's folder: the room is that folder's drive's,
// not the start folder's.
TEST_F(RunPromiseTest, TheRoomIsMeasuredWhereTheTargetsGo) {
  TempFolder product;
  WriteFileWithTime(product.file("a.dat"), kOldA, kOldTime);
  SetFreeSpaceUnder(product.path().c_str(), 4096);
  ui->dialogChoices = {product.file("a.dat")};
  const RunSummary summary = RunWith({}, {});
  EXPECT_EQ(summary.outcome, RunEnding::NothingChanged);
  EXPECT_EQ(Boxes().back(),
            NothingChangedBox("ディスクの空き容量が足りません。 必要 16 KB  空き 4 KB"));
  EXPECT_EQ(ReadFileBytes(product.file("a.dat")), kOldA);
  EXPECT_TRUE(Names().empty());
}

// A second run of a finished patch whose chain left nothing of its middle (b.old made
// b.mid, which the next record rebuilt in place): every record counts as done, and the run
// asks for no file.
TEST_F(RunPromiseTest, ASecondRunOfAFinishedChainAsksNothing) {
  const Bytes mid = PatternBytes(5000, 45);
  const Bytes last = PatternBytes(5200, 46);
  Put("b.old", kOldA);
  const Bytes bytes = EncodePackage(
      {Rebuild("b.mid", mid, "b.old", kOldA), Rebuild("b.mid", last, "b.mid", mid, kNewTime)});
  checksums = EncodeChecksums(bytes, {{true, kOldA, mid}, {true, mid, last}});
  ASSERT_EQ(RunBytes(bytes).outcome, RunEnding::AllRestored);
  ui = &InstallScriptedUi();
  EXPECT_EQ(RunBytes(bytes).outcome, RunEnding::AlreadyRestored);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kAlreadyRestoredBox});
  EXPECT_TRUE(ui->dialogs.empty());
  EXPECT_TRUE(Contents() == (Files{{"b.mid", last}}));
}

// A package whose record reads a source an earlier record has moved aside (two records
// from one old file) is refused before anything changes.
TEST_F(RunPromiseTest, ASourceAnEarlierRecordTakesIsRefusedFirst) {
  Put("a.dat", kOldA);
  const Bytes bytes = EncodePackage(
      {Rebuild("b.dat", kNewFile, "a.dat", kOldA), Rebuild("c.dat", kNewA, "a.dat", kOldA)});
  checksums = EncodeChecksums(bytes, {{true, kOldA, kNewFile}, {true, kOldA, kNewA}});
  const RunSummary summary = RunBytes(bytes);
  EXPECT_EQ(summary.outcome, RunEnding::NothingChanged);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"a.dat|元ファイルが見つかりません",
                                               NothingChangedBox(FailedFileWhy("c.dat"))}));
  EXPECT_TRUE(Contents() == (Files{{"a.dat", kOldA}}));
}

// A patcher started in a folder without any of the product's files (where it was downloaded
// to) asks once where the product is, and works there; or changes nothing.
struct WrongFolderCase {
  const char* name;
  int answer;          // to "no file of the product here: show where it is?"
  const char* picked;  // in the dialog, inside the product ("": cancelled)
  bool restored;
};

class WrongFolder : public RunPromiseTest, public ::testing::WithParamInterface<WrongFolderCase> {};

TEST_P(WrongFolder, TheRunAsksOnceWhereTheProductIsAndWritesNothingElsewhere) {
  const WrongFolderCase& c = GetParam();
  TempFolder product;
  std::filesystem::create_directory(product.file("data"));
  WriteFileWithTime(product.file("a.dat"), kOldA, kOldTime);
  WriteFileWithTime(product.file("data") + kFolderSeparator + "b.dat", kUsers, kOldTime);
  const Bytes bytes = EncodePackage({Rebuild("a.dat", kNewA, "a.dat", kOldA),
                                     Rebuild("data\\b.dat", kNewFile, "data\\b.dat", kUsers),
                                     Create("readme.txt", kNewFile)});
  checksums = EncodeChecksums(
      bytes, {{true, kOldA, kNewA}, {true, kUsers, kNewFile}, {false, {}, kNewFile}});
  ui->yesNoAnswers = {c.answer};
  if (c.picked[0] != '\0') {
    std::string picked = c.picked;
    for (char& byte : picked) {
      byte = byte == '/' ? kFolderSeparator : byte;
    }
    ui->dialogChoices = {product.path() + kFolderSeparator + picked};
  }
  const RunSummary summary = RunBytes(bytes);
  std::vector<std::string> boxes = {
      kFinalCaption +
      "|このフォルダにはQuillfernのファイルがありません。\nQuillfernのフォルダを指定しますか？"};
  boxes.push_back(c.restored ? FinalBox()
                             : NothingChangedBox("製品のフォルダが指定されませんでした。"));
  EXPECT_EQ(Boxes(), boxes);
  EXPECT_EQ(ui->dialogs.size(), c.answer == kAnswerYes ? 1u : 0u);
  if (!ui->dialogs.empty()) {
    EXPECT_EQ(ui->dialogs[0].prefilled, "a.dat");
  }
  EXPECT_EQ(summary.outcome, c.restored ? RunEnding::AllRestored : RunEnding::NothingChanged);
  EXPECT_TRUE(Names().empty()) << "the run wrote into the folder it was started in";
  EXPECT_EQ(ReadFileBytes(product.file("a.dat")), c.restored ? kNewA : kOldA);
  EXPECT_EQ(FileExists(product.file("readme.txt")), c.restored);
}

const WrongFolderCase kWrongFolderCases[] = {
    {"ShownAFileAtTheRoot", kAnswerYes, "a.dat", true},
    {"ShownAFileInASubfolder", kAnswerYes, "data/b.dat", true},
    {"No", kAnswerNo, "", false},
    {"YesButTheDialogCancelled", kAnswerYes, "", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, WrongFolder, ::testing::ValuesIn(kWrongFolderCases),
                         [](const ::testing::TestParamInfo<WrongFolderCase>& param) {
                           return std::string(param.param.name);
                         });

// A folder the release drops goes after the commit, once the files retired from it have
// gone with the backups; one that holds a file of the user's stays, and the last box
// names it. A second run finds the rest done.
TEST_F(RunPromiseTest, ADroppedFolderGoesWhenOnlyRetiredFilesWereInIt) {
  for (const bool usersFile : {false, true}) {
    SCOPED_TRACE(usersFile ? "a file of the user's in it" : "only retired files in it");
    TempFolder product;
    startFolder = product.path() + kFolderSeparator;
    const std::string old = product.file("old");
    std::filesystem::create_directory(old);
    WriteFileWithTime(product.file("a.dat"), kOldA, kOldTime);
    WriteFileWithTime(old + kFolderSeparator + "gone.dll", kUsers, kOldTime);
    if (usersFile) {
      WriteFileWithTime(old + kFolderSeparator + "mine.txt", kNewFile, kOldTime);
    }
    const Bytes bytes = EncodePackage({Rebuild("a.dat", kNewA, "a.dat", kOldA)});
    extended = EncodeExtended(
        {ExtendedRetire("old\\gone.dll", kUsers, kOldTime), ExtendedDropFolder("old")});
    checksums =
        EncodeChecksumsV2(bytes, {{true, kOldA, kNewA}}, extended, {{true, kUsers, {}}, {}});
    ui = &InstallScriptedUi();
    const RunSummary summary = RunBytes(bytes);
    EXPECT_EQ(summary.outcome, RunEnding::AllRestored);
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{
                  usersFile ? FinalBox() +
                                  "\n次のフォルダにはほかのファイルがあるため、残しました。\n" + old
                            : FinalBox()});
    EXPECT_EQ(ListFolder(product.path()), usersFile ? (std::vector<std::string>{"a.dat", "old"})
                                                    : std::vector<std::string>{"a.dat"});
    if (usersFile) {
      EXPECT_EQ(ListFolder(old), std::vector<std::string>{"mine.txt"});
      continue;
    }
    ui = &InstallScriptedUi();
    EXPECT_EQ(RunBytes(bytes).outcome, RunEnding::AlreadyRestored);
  }
}

// A large source's check shows how far it has got, by the file's name, and ends its display
// before the run goes on; a small one's shows nothing.
TEST_F(RunPromiseTest, TheCheckOfALargeSourceShowsItsProgress) {
  const Bytes old = PatternBytes(5 << 20, 44);
  Bytes updated = old;
  updated[1000] ^= 1;
  Put("big.bin", old);
  Put("a.dat", kOldA);
  const RunSummary summary =
      RunWith({Rebuild("big.bin", updated, "big.bin", old)}, {{true, old, updated}});
  EXPECT_EQ(summary.outcome, RunEnding::AllRestored);
  ASSERT_GE(ui->progress.size(), 3u);
  std::int64_t last = -1;
  for (std::size_t i = 0; i + 1 < ui->progress.size(); ++i) {
    const ProgressStep& step = ui->progress[i];
    EXPECT_EQ(step.name, "big.bin");
    EXPECT_EQ(step.total, std::int64_t{5} << 20);
    EXPECT_GT(step.done, last);
    last = step.done;
  }
  EXPECT_EQ(ui->progress.back().name, "") << "the display never ended";
}

}  // namespace
