// A package with its checksum table changes all or nothing: every source is checked before
// the first write; a source the user does not give leaves its file out only when the user
// says so; a record that fails once files have changed takes every finished one back
// without a question; too little room changes nothing; a journal left by a killed run is
// finished or taken back by the next run. The final box says which end the run came to.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <utility>

#include "fileio/fileio.h"
#include "fileio/test_hooks.h"
#include "restore/run_journal.h"
#include "tests/restore/restore_fixture.h"

namespace {

const Bytes kOldA = PatternBytes(9000, 31);
const Bytes kNewA = [] {
  Bytes bytes = kOldA;
  bytes[100] ^= 0x55;
  bytes.resize(9100, 0x20);
  return bytes;
}();
const Bytes kOldB = PatternBytes(5000, 32);
const Bytes kNewB = [] {
  Bytes bytes = kOldB;
  bytes[4000] ^= 0x55;
  return bytes;
}();
const Bytes kOtherB = PatternBytes(5000, 33);  // b.old of another release: same size and time
const Bytes kNewC = PatternBytes(700, 34);
const Bytes kUsersC = PatternBytes(300, 35);  // the c.txt the new one replaces

// name -> bytes and time, of the files of a folder (a folder as "<folder>").
using FolderState = std::map<std::string, std::pair<Bytes, std::int64_t>>;

class AllOrNothingTest : public RestoreTest {
 protected:
  void ExpectTakenBack(void (*prepare)(const std::string& product), const std::string& failing,
                       const std::vector<std::string>& boxes);
  enum class Killed { BeforeTheMove, InTheWrite, AfterTheCommit };
  void ExpectJournalSettled(Killed moment);

  void TearDown() override { SetFreeSpace(-1); }

  // a.dll rebuilt in place, b.dat from b.old (renamed), c.txt without a source over the
  // user's own c.txt: every kind of file a take-back must put back.
  std::vector<TestRecord> Records() const {
    return {Rebuild("a.dll", kNewA, "a.dll", kOldA), Rebuild("b.dat", kNewB, "b.old", kOldB),
            Create("c.txt", kNewC)};
  }
  std::vector<SumRow> Rows() const {
    return {{true, kOldA, kNewA}, {true, kOldB, kNewB}, {false, {}, kNewC}};
  }
  void LayOutOld() {
    Put("a.dll", kOldA);
    Put("b.old", kOldB);
    Put("c.txt", kUsersC);
  }
  RunSummary RunWithTable() {
    const Bytes bytes = EncodePackage(Records());
    checksums = EncodeChecksums(bytes, Rows());
    return RunBytes(bytes);
  }
  FolderState State() const {
    FolderState state;
    for (const std::string& name : Names()) {
      if (std::filesystem::is_directory(Path(name))) {
        state[name] = {{}, -1};
      } else {
        state[name] = {Read(name), FileModifiedTime(Path(name))};
      }
    }
    return state;
  }
  FolderState NewVersion() const {
    return {
        {"a.dll", {kNewA, kNewTime}}, {"b.dat", {kNewB, kNewTime}}, {"c.txt", {kNewC, kNewTime}}};
  }
};

TEST_F(AllOrNothingTest, EverySourceRightRestoresAllAndLeavesNoBackup) {
  LayOutOld();
  const RunSummary summary = RunWithTable();
  EXPECT_EQ(summary.outcome, RunEnding::AllRestored);
  EXPECT_EQ(summary.failed, 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{FinalBox()});
  EXPECT_EQ(ui->lines.size(), 3u);
  EXPECT_TRUE(State() == NewVersion());
}

// A file already new between two that are rebuilt: its line comes between theirs, though
// the host puts the rebuilt ones on the disk together (and draws their lines then).
TEST_F(AllOrNothingTest, TheLinesComeInTheRecordsOrderAroundAFileAlreadyNew) {
  LayOutOld();
  std::filesystem::remove(Path("b.old"));
  Put("b.dat", kNewB, kNewTime);
  const RunSummary summary = RunWithTable();
  EXPECT_EQ(summary.outcome, RunEnding::AllRestored);
  std::vector<std::string> lines;
  for (const DrawnLine& line : ui->lines) {
    lines.push_back(line.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{RestoredLine("a.dll"), RestoredLine("b.dat"),
                                             RestoredLine("c.txt")}));
  EXPECT_TRUE(State() == NewVersion());
}

// A run that need not survive a power cut (a tool's trial, whose folder is thrown away)
// puts neither its targets nor its journal on the disk: a flush armed to fail before it
// is still waiting after it, and the run restores everything all the same.
TEST_F(AllOrNothingTest, ARunThatNeedNotFlushFlushesNeitherItsTargetsNorItsJournal) {
  LayOutOld();
  flushWrites = false;
  FailNextFlush();
  const RunSummary summary = RunWithTable();
  EXPECT_EQ(summary.outcome, RunEnding::AllRestored);
  EXPECT_EQ(Boxes(), std::vector<std::string>{FinalBox()});
  EXPECT_TRUE(State() == NewVersion());
  bool created = false;
  const std::string scratch = Path("scratch");
  const StreamFile stream = OpenStreamTarget(scratch.c_str(), &created);
  ASSERT_NE(stream, kNoStream);
  EXPECT_FALSE(FlushStream(stream)) << "the run made a flush";
  CloseStream(stream);
}

// A source of another release in the last record with a source, cancelled in the dialog:
// the question after the first pass names the file; No changes nothing, Yes restores the
// others and the final box names the file left out.
TEST_F(AllOrNothingTest, ASourceNotGivenIsLeftOutOnlyWhenTheUserSaysSo) {
  const std::string versionBox = "b.old|元ファイルのバージョンが違います";
  const std::string specifyBox = "b.old|Quillfernﾌｫﾙﾀﾞのb.oldﾌｧｲﾙを指定してください。";
  for (int answer : {kAnswerNo, kAnswerYes}) {
    SCOPED_TRACE(answer == kAnswerNo ? "No: nothing changed" : "Yes: b.dat left out");
    TempFolder product;
    startFolder = product.path() + kFolderSeparator;
    WriteFileWithTime(product.file("a.dll"), kOldA, kOldTime);
    WriteFileWithTime(product.file("b.old"), kOtherB, kOldTime);
    WriteFileWithTime(product.file("c.txt"), kUsersC, kOldTime);
    ui = &InstallScriptedUi();
    ui->yesNoAnswers = {answer};
    const RunSummary summary = RunWithTable();
    EXPECT_EQ(summary.failed, 1);
    std::vector<std::string> boxes = {versionBox, specifyBox, LeftOutQuestionBox("b.dat")};
    if (answer == kAnswerNo) {
      boxes.push_back(NothingChangedBox(kStoppedWhy));
      EXPECT_EQ(summary.outcome, RunEnding::Stopped);
      EXPECT_EQ(ReadFileBytes(product.file("a.dll")), kOldA);
      EXPECT_EQ(ReadFileBytes(product.file("c.txt")), kUsersC);
      EXPECT_TRUE(ui->lines.empty());
    } else {
      boxes.push_back(LeftOutBox("b.dat"));
      EXPECT_EQ(summary.outcome, RunEnding::LeftOut);
      EXPECT_EQ(ReadFileBytes(product.file("a.dll")), kNewA);
      EXPECT_EQ(ReadFileBytes(product.file("c.txt")), kNewC);
      EXPECT_EQ(FileModifiedTime(product.file("c.txt")), kNewTime);
    }
    EXPECT_EQ(Boxes(), boxes);
    EXPECT_EQ(ReadFileBytes(product.file("b.old")), kOtherB);
    EXPECT_EQ(ListFolder(product.path()), (std::vector<std::string>{"a.dll", "b.old", "c.txt"}));
  }
}

// Records that fail after others have finished: everything goes back as it was, names,
// bytes and times, with no continue question, and the final box names the file.
TEST_F(AllOrNothingTest, ARenamedTargetThatCannotBeWrittenTakesTheFirstRecordBack) {
  ExpectTakenBack(
      [](const std::string& product) {
        std::filesystem::create_directory(product + "b.dat");
        WriteFileBytes(product + "b.dat" + kFolderSeparator + "kept", {1, 2, 3});
      },
      "b.dat", {startFolder + "b.dat|ファイルがオープンできません。"});
}

// The last target cannot be put on the disk (a full disk says so at the flush): the
// user's c.txt, set aside, comes back with the two files before it.
TEST_F(AllOrNothingTest, TheLastRecordFailingTakesBothEarlierOnesBack) {
  ExpectTakenBack(
      [](const std::string&) {
        // The journal's flushes come first: once made, then the move of each source and
        // the write of each target, each before it is taken (c.txt's with the move of the
        // user's c.txt); the two targets before c.txt flush too (on the host after all
        // three records, the targets held and flushed together: the same count).
        FailNextFlush(1 + 2 + 2 + 1 + 2);
      },
      "c.txt", {});
}

// A take-back that cannot put a file back (a folder took the source's name while the
// failure was shown) names where the file is, and its journal stays for the next run.
TEST_F(AllOrNothingTest, AFileThatCannotGoBackIsNamedAndTheJournalStays) {
  LayOutOld();
  std::filesystem::create_directory(Path("b.dat"));
  const std::string source = Path("a.dll");
  ui->onBox = [source](const ShownBox& box) {
    if (box.text == "ファイルがオープンできません。") {
      std::filesystem::remove(source);
      std::filesystem::create_directory(source);
    }
  };
  const RunSummary summary = RunWithTable();
  EXPECT_EQ(summary.outcome, RunEnding::NotTakenBack);
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{
                startFolder + "b.dat|ファイルがオープンできません。",
                NotTakenBackBox(Path("a.dll") + " の内容は " + Path("$.dll") + " に残っています。",
                                FailedFileWhy("b.dat"))}));
  EXPECT_EQ(Read("$.dll"), kOldA);
  EXPECT_EQ(FileModifiedTime(Path("$.dll")), kOldTime);
  EXPECT_TRUE(Exists("$upd-run.jnl"));
  EXPECT_EQ(Read("b.old"), kOldB);
  EXPECT_EQ(Read("c.txt"), kUsersC);
}

// Room for every new file at once, with every source still there under its backup name:
// too little, and nothing changes, with the sizes in the box.
TEST_F(AllOrNothingTest, TooLittleRoomChangesNothing) {
  LayOutOld();
  const FolderState before = State();
  SetFreeSpace(20000);
  const RunSummary summary = RunWithTable();
  EXPECT_EQ(summary.outcome, RunEnding::NothingChanged);
  // 4 KB for the journal, and whole clusters: 12 KB + 8 KB + 4 KB.
  EXPECT_EQ(Boxes(), std::vector<std::string>{NothingChangedBox(
                         "ディスクの空き容量が足りません。 必要 28 KB  空き 19 KB")});
  EXPECT_TRUE(State() == before);
  EXPECT_TRUE(ui->lines.empty());
}

// A chain: b.mid is made from b.old by the first record and rebuilt by the second. The
// second's source is checked against what the first will make, not against the disk.
TEST_F(AllOrNothingTest, AChainsSourceIsCheckedAgainstTheEarlierRecordsResult) {
  const Bytes mid = kNewB;
  const Bytes last = PatternBytes(5000, 36);
  Put("b.old", kOldB);
  const std::vector<TestRecord> records = {Rebuild("b.mid", mid, "b.old", kOldB),
                                           Rebuild("b.mid", last, "b.mid", mid, kNewTime)};
  const Bytes bytes = EncodePackage(records);
  checksums = EncodeChecksums(bytes, {{true, kOldB, mid}, {true, mid, last}});
  const RunSummary summary = RunBytes(bytes);
  EXPECT_EQ(summary.outcome, RunEnding::AllRestored);
  EXPECT_EQ(Boxes(), std::vector<std::string>{FinalBox()});
  EXPECT_TRUE(ui->dialogs.empty());
  EXPECT_EQ(Names(), std::vector<std::string>{"b.mid"});
  EXPECT_EQ(Read("b.mid"), last);
}

// What a killed run leaves: its journal says how far it went. Not committed: the next
// run takes every step back (a move written down but never taken leaves the file where
// it is) and then restores; committed: it only clears the backups.
void AllOrNothingTest::ExpectJournalSettled(Killed moment) {
  LayOutOld();
  RunJournal journal;
  const std::string a = Path("a.dll");
  const std::string backup = Path("$.dll");
  ASSERT_TRUE(OpenJournal(&journal, startFolder.c_str(), JournalName(0)));
  ASSERT_TRUE(NoteSteps(&journal, {{JournalStep::Move, startFolder, "a.dll", "$.dll"},
                                   {JournalStep::Create, startFolder, "a.dll", ""}}));
  if (moment != Killed::BeforeTheMove) {
    ASSERT_TRUE(RenameFile(a.c_str(), backup.c_str()));
  }
  if (moment == Killed::AfterTheCommit) {
    Put("a.dll", kNewA, kNewTime);
    ASSERT_TRUE(NoteSteps(&journal, {{JournalStep::Commit, startFolder, "", ""}}));
  } else if (moment == Killed::InTheWrite) {
    Put("a.dll", Bytes(kNewA.begin(), kNewA.begin() + 3000), kNewTime);
  }
  CloseStream(journal.file);
  const RunSummary summary = RunWithTable();
  EXPECT_EQ(summary.outcome, RunEnding::AllRestored);
  EXPECT_EQ(Boxes(), std::vector<std::string>{FinalBox()});
  EXPECT_TRUE(ui->dialogs.empty());
  EXPECT_TRUE(State() == NewVersion());
}

TEST_F(AllOrNothingTest, AJournalOfARunKilledBeforeItsFirstMoveLeavesTheSourceWhereItIs) {
  ExpectJournalSettled(Killed::BeforeTheMove);
}

TEST_F(AllOrNothingTest, AJournalOfARunKilledInTheMiddleIsTakenBackThenTheRunRestores) {
  ExpectJournalSettled(Killed::InTheWrite);
}

TEST_F(AllOrNothingTest, AJournalOfARunKilledAfterItsCommitOnlyLosesItsBackups) {
  ExpectJournalSettled(Killed::AfterTheCommit);
}

void AllOrNothingTest::ExpectTakenBack(void (*prepare)(const std::string& product),
                                       const std::string& failing,
                                       const std::vector<std::string>& boxes) {
  LayOutOld();
  prepare(startFolder);
  const FolderState before = State();
  const RunSummary summary = RunWithTable();
  EXPECT_EQ(summary.outcome, RunEnding::NothingChanged);
  EXPECT_EQ(summary.failed, 1);
  std::vector<std::string> expected = boxes;
  expected.push_back(NothingChangedBox(FailedFileWhy(failing)));
  EXPECT_EQ(Boxes(), expected);
  EXPECT_TRUE(State() == before) << "the folder is not as it was";
}

}  // namespace
