// Each file-system step of a record made to fail in turn, on a real folder, through the
// real engine: records with a source rebuilt in place or under another name, and records
// without a source; and the run answered Yes and No at the continue prompt. After every
// case the source's bytes are on disk under the name the case prescribes, nothing outside
// the start folder changed, the boxes are exactly the prescribed ones, and the record after
// the failed one is restored or left alone as the answer says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/reliability/reliability_world.h"
#include "tests/support/extended_builder.h"
#include "tests/support/package_builder.h"
#include "ui/texts.h"
#include "ui/user_interface.h"

namespace {

constexpr std::int32_t kOldTime = 1000000000;
constexpr std::int32_t kNewTime = 1100000000;
// Above two transfer chunks, so that a write can fall short in the middle of a file.
constexpr std::size_t kFileSize = 70000;
// Where RLIMIT_FSIZE stops the target's write: inside its second chunk.
constexpr std::int64_t kFileSizeLimit = 40000;

enum class Kind { InPlace, Renamed, NoSource };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::InPlace:
      return "InPlace";
    case Kind::Renamed:
      return "Renamed";
    case Kind::NoSource:
      return "NoSource";
  }
  return "";
}

// Where the source's bytes must be once the run is over: a failed record puts them back
// under their own name; a record restored consumes them.
enum class SourceEnd { OwnName, OwnNameTruncated, Backup, Consumed };
// What the target must hold once the run is over: Removed, a target the failed record
// created and took back; Untouched, whatever stood there before.
enum class TargetEnd { Untouched, Removed, New, NewWithoutTime };

struct Paths {
  std::string source;  // "a.dll" (none for NoSource)
  std::string target;
  std::string sourcePath;
  std::string backupPath;
  std::string targetPath;
};

struct Fault {
  const char* name;
  std::vector<Kind> kinds;
  bool needsImmutable;
  ChildLimits limits;
  // Prepares the folder (and the script's hooks) before the run.
  void (*prepare)(World& world, const Paths& paths, UserScript* script);
  // The boxes of the record under test (before the continue prompt, if any).
  std::vector<Box> (*boxes)(const Paths& paths, Kind kind);
  bool recordFails;
  SourceEnd sourceEnd;
  TargetEnd targetEnd;
  // A fault of the memory images, which an extended record never takes.
  bool imagesOnly = false;
};

const Bytes& OldBytes() {
  static const Bytes bytes = PatternBytes(kFileSize, 7);
  return bytes;
}

const Bytes& NewBytes() {
  static const Bytes bytes = [] {
    Bytes b = OldBytes();
    // Changed blocks at the start, in the middle and at the end, and 10 bytes more.
    for (std::size_t i : {0u, 33000u, 69990u}) {
      for (std::size_t k = i; k < i + 8 && k < b.size(); ++k) {
        b[k] = static_cast<std::uint8_t>(b[k] ^ 0xA5);
      }
    }
    b.resize(kFileSize + 10, 0x42);
    return b;
  }();
  return bytes;
}

const Bytes& AfterBytes() {
  static const Bytes bytes = PatternBytes(600, 11);
  return bytes;
}

// A file standing where the engine wants to write or to set aside; it must survive.
const Bytes& LeftoverBytes() {
  static const Bytes bytes = PatternBytes(123, 13);
  return bytes;
}

// ---- the faults --------------------------------------------------------------------

std::vector<Box> NoBoxes(const Paths&, Kind) {
  return {};
}
std::vector<Box> ReadOpenBoxes(const Paths& p, Kind) {
  return {ReadOpenBox(p.backupPath)};
}
std::vector<Box> WriteOpenBoxes(const Paths& p, Kind) {
  return {WriteOpenBox(p.targetPath)};
}
std::vector<Box> ShortReadBoxes(const Paths& p, Kind) {
  return {SpecifySourceBox(p.source), TimeStampBox(p.source, kOldTime, kOldTime + 1)};
}
std::vector<Box> ImmutableFolderBoxes(const Paths& p, Kind kind) {
  // No move can be made: the backup is missing when it is read. Without a source the
  // new file cannot be created.
  return kind == Kind::NoSource ? WriteOpenBoxes(p, kind) : ReadOpenBoxes(p, kind);
}

void Immutable(const std::string& path) {
  ASSERT_TRUE(SetImmutable(path, true)) << path;
}

// A read-only folder: clearing what stands at the backup name must leave it as it is.
void FolderAtBackup(World&, const Paths& p, UserScript*) {
  ASSERT_EQ(::mkdir(p.backupPath.c_str(), 0755), 0);
  WriteFileBytes(p.backupPath + "/kept", LeftoverBytes());
  ASSERT_EQ(::chmod(p.backupPath.c_str(), 0555), 0);
}

void ImmutableLeftoverAtBackup(World&, const Paths& p, UserScript*) {
  WriteFileWithTime(p.backupPath, LeftoverBytes(), kOldTime);
  Immutable(p.backupPath);
}

void ReadOnlyLeftoverAtBackup(World&, const Paths& p, UserScript*) {
  WriteFileWithTime(p.backupPath, LeftoverBytes(), kOldTime);
  ASSERT_EQ(::chmod(p.backupPath.c_str(), 0444), 0);
}

// The source passes its size test, then shrinks while the user is asked about its time
// stamp: the read of the backup falls short.
void SourceShrinksBeforeRead(World& world, const Paths& p, UserScript* script) {
  world.Put(p.source, OldBytes(), kOldTime + 1);
  script->dialogChoices = {p.sourcePath};
  const std::string path = p.sourcePath;
  script->onYesNo = [path](const Box& box) {
    if (box.caption != "a.dll") {
      return;
    }
    if (::truncate(path.c_str(), kFileSize / 2) != 0) {
      std::abort();
    }
  };
}

void FolderAtTarget(World&, const Paths& p, UserScript*) {
  ASSERT_EQ(::mkdir(p.targetPath.c_str(), 0755), 0);
  WriteFileBytes(p.targetPath + "/kept", LeftoverBytes());
}

// The target cannot be created; while the user reads why, a file takes the source's name.
void FolderAtTargetThenSourceNameTaken(World& world, const Paths& p, UserScript* script) {
  FolderAtTarget(world, p, script);
  const std::string sourcePath = p.sourcePath;
  script->onOk = [sourcePath](const Box& box) {
    if (box.text == kTextCannotOpenFile) {
      WriteFileBytes(sourcePath, LeftoverBytes());
    }
  };
}

std::vector<Box> PutBackFailsBoxes(const Paths& p, Kind) {
  return {WriteOpenBox(p.targetPath), SourceLeftAtBackupBox(p.source, p.backupPath)};
}

void ImmutableTarget(World&, const Paths& p, UserScript*) {
  WriteFileWithTime(p.targetPath, LeftoverBytes(), kOldTime);
  Immutable(p.targetPath);
}

void TargetIsDevFull(World&, const Paths& p, UserScript*) {
  ASSERT_EQ(::symlink("/dev/full", p.targetPath.c_str()), 0);
}

void NothingToPrepare(World&, const Paths&, UserScript*) {}

// The move, and the creation of a new file, need a folder that can change. The prompt
// after the failed record frees it again, so that the next record can be written.
void ImmutableStartFolder(World& world, const Paths&, UserScript* script) {
  Immutable(world.start());
  const std::string start = world.start();
  script->onYesNo = [start](const Box&) { SetImmutable(start, false); };
}

// Between the write and the time stamp, the only moment the user interface has.
void BackupStuckAfterWrite(World&, const Paths& p, UserScript* script) {
  const std::string backup = p.backupPath;
  script->onLine = [backup](const std::string& line) {
    if (line.find("after.txt") == std::string::npos && !SetImmutable(backup, true)) {
      std::abort();
    }
  };
}

ChildLimits FileSizeLimit() {
  ChildLimits limits;
  limits.fileSize = kFileSizeLimit;
  return limits;
}

// The time stamp is set through the handle that wrote the target, where nothing outside
// the process can step in: the file layer's hook makes it fail.
ChildLimits FailSetTimes() {
  ChildLimits limits;
  limits.failSetTimes = 0;
  return limits;
}

ChildLimits FailFlush() {
  ChildLimits limits;
  limits.failFlush = 0;
  return limits;
}

ChildLimits FailAllocation(std::int32_t skip) {
  ChildLimits limits;
  limits.failAllocation = skip;
  return limits;
}

const std::vector<Kind> kWithSource = {Kind::InPlace, Kind::Renamed};
const std::vector<Kind> kAll = {Kind::InPlace, Kind::Renamed, Kind::NoSource};
const std::vector<Kind> kNewName = {Kind::Renamed, Kind::NoSource};

const Fault kFaults[] = {
    // Open for read: the backup name is taken by something that cannot go.
    {"ReadOpenFolderAtBackup",
     kWithSource,
     false,
     {},
     FolderAtBackup,
     ReadOpenBoxes,
     true,
     SourceEnd::OwnName,
     TargetEnd::Untouched},
    {"ReadOpenImmutableBackup",
     kWithSource,
     true,
     {},
     ImmutableLeftoverAtBackup,
     ReadOpenBoxes,
     true,
     SourceEnd::OwnName,
     TargetEnd::Untouched},
    // Short read: fewer bytes than the source size.
    {"ShortRead",
     kWithSource,
     false,
     {},
     SourceShrinksBeforeRead,
     ShortReadBoxes,
     true,
     SourceEnd::OwnNameTruncated,
     TargetEnd::Untouched},
    // Create or truncate.
    {"CreateFolderAtTarget",
     kNewName,
     false,
     {},
     FolderAtTarget,
     WriteOpenBoxes,
     true,
     SourceEnd::OwnName,
     TargetEnd::Untouched},
    {"CreateImmutableTarget",
     kNewName,
     true,
     {},
     ImmutableTarget,
     WriteOpenBoxes,
     true,
     SourceEnd::OwnName,
     TargetEnd::Untouched},
    // A short write: the disk is full, or the file-size limit is reached.
    {"ShortWriteDevFull",
     kNewName,
     false,
     {},
     TargetIsDevFull,
     NoBoxes,
     true,
     SourceEnd::OwnName,
     TargetEnd::Removed},
    {"ShortWriteFileSizeLimit", kAll, false, FileSizeLimit(), NothingToPrepare, NoBoxes, true,
     SourceEnd::OwnName, TargetEnd::Removed},
    // Rename (and, without a source, the creation of the file).
    {"RenameImmutableFolder",
     kAll,
     true,
     {},
     ImmutableStartFolder,
     ImmutableFolderBoxes,
     true,
     SourceEnd::OwnName,
     TargetEnd::Untouched},
    // Delete: before the move a read-only leftover, after the write the backup itself.
    {"DeleteReadOnlyLeftover",
     kWithSource,
     false,
     {},
     ReadOnlyLeftoverAtBackup,
     NoBoxes,
     false,
     SourceEnd::Consumed,
     TargetEnd::New},
    {"DeleteBackupFails",
     kWithSource,
     true,
     {},
     BackupStuckAfterWrite,
     NoBoxes,
     false,
     SourceEnd::Backup,
     TargetEnd::New},
    // Setting the time stamp.
    {"SetTimeFails", kAll, false, FailSetTimes(), NothingToPrepare, NoBoxes, false,
     SourceEnd::Consumed, TargetEnd::NewWithoutTime},
    // Memory: the source image (or the empty one), then the target image. A record whose
    // images cannot be had streams instead, and is restored all the same.
    {"MemorySourceImage", kAll, false, FailAllocation(0), NothingToPrepare, NoBoxes, false,
     SourceEnd::Consumed, TargetEnd::New, true},
    {"MemoryTargetImage", kAll, false, FailAllocation(1), NothingToPrepare, NoBoxes, false,
     SourceEnd::Consumed, TargetEnd::New, true},
    // The flush that must put the target on the disk before its backup goes: the record
    // fails before its line, and the backup, still there, goes back to its own name.
    {"FlushFails", kWithSource, false, FailFlush(), NothingToPrepare, NoBoxes, true,
     SourceEnd::OwnName, TargetEnd::Removed},
    // The source cannot go back: something took its name while the record failed.
    {"PutBackFails",
     {Kind::Renamed},
     false,
     {},
     FolderAtTargetThenSourceNameTaken,
     PutBackFailsBoxes,
     true,
     SourceEnd::Backup,
     TargetEnd::Untouched},
};

struct Case {
  const Fault* fault;
  Kind kind;
  bool answerYes;
  bool imagesFirst;  // the record rebuilt in memory images where they can be had, or streamed
  bool withTable;    // a checksum table bound to the package
  // The records are those of an extended package (the record under test with its data
  // moved, always streamed), after an empty fixed package.
  bool extended = false;
};

// Whether a run with the table meets the fault as the case says. It asks no continue
// question (a failed record takes the whole run back), so one answer is enough. The
// source cut short after the time question is not met: the content check reads the cut
// file before any transfer and asks for another (the table's own tests have that case).
// Nor is the link to the full device at the target's name: with the table a file
// standing there is set aside first, and the link is never written through. Nor a source
// that cannot go back: with the table a folder at the target's name is found before the
// source moves (restore/all_or_nothing_test.cpp has a take-back that cannot put a file back).
bool TableMeets(const Fault& fault, bool answerYes) {
  const std::string name = fault.name;
  return answerYes && name != "ShortRead" && name != "ShortWriteDevFull" && name != "PutBackFails";
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Fault& fault : kFaults) {
    for (Kind kind : fault.kinds) {
      // A record that is restored asks nothing: one run is enough.
      for (bool yes :
           fault.recordFails ? std::vector<bool>{true, false} : std::vector<bool>{true}) {
        // Both ways of rebuilding a record meet every fault the same way.
        for (bool imagesFirst : {true, false}) {
          // The table's checks come before anything is touched; a fault of a later step
          // must end the same with it.
          for (bool withTable : {false, true}) {
            if (withTable && !TableMeets(fault, yes)) {
              continue;
            }
            cases.push_back({&fault, kind, yes, imagesFirst, withTable});
          }
        }
      }
    }
  }
  // The same faults met by the records of an extended package, which takes the same steps
  // with a rebuild of its own.
  for (const Fault& fault : kFaults) {
    if (fault.imagesOnly) {
      continue;
    }
    for (Kind kind : fault.kinds) {
      for (bool yes :
           fault.recordFails ? std::vector<bool>{true, false} : std::vector<bool>{true}) {
        for (bool withTable : {false, true}) {
          if (withTable && !TableMeets(fault, yes)) {
            continue;
          }
          cases.push_back({&fault, kind, yes, false, withTable, true});
        }
      }
    }
  }
  return cases;
}

// The record under test as an extended record: the unchanged stretches copied from the
// source, the changed ones as adds to it, the bytes past its end literal (all literal
// without a source).
ExtendedTestRecord ExtendedOf(const std::string& target, const Bytes& newBytes,
                              const std::string& source, const Bytes& oldBytes) {
  std::vector<Piece> pieces;
  if (source.empty()) {
    pieces.push_back(LiteralPiece(newBytes));
    return ExtendedRebuild(target, kNewTime, "", {}, 0, pieces);
  }
  // The new bytes are the old ones with changed 8-byte blocks, then bytes beyond them.
  std::size_t at = 0;
  while (at < oldBytes.size()) {
    std::size_t end = at;
    const bool same = newBytes[at] == oldBytes[at];
    while (end < oldBytes.size() && (newBytes[end] == oldBytes[end]) == same) {
      ++end;
    }
    if (same) {
      pieces.push_back(
          CopyPiece(static_cast<std::int64_t>(at), static_cast<std::int32_t>(end - at)));
    } else {
      Bytes differences;
      for (std::size_t i = at; i < end; ++i) {
        differences.push_back(static_cast<std::uint8_t>(newBytes[i] - oldBytes[i]));
      }
      pieces.push_back(AddPiece(static_cast<std::int64_t>(at), differences));
    }
    at = end;
  }
  pieces.push_back(LiteralPiece(
      Bytes(newBytes.begin() + static_cast<std::ptrdiff_t>(oldBytes.size()), newBytes.end())));
  return ExtendedRebuild(target, kNewTime, source, oldBytes, kOldTime, pieces);
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.fault->name << "/" << KindName(c.kind) << "/" << (c.answerYes ? "Yes" : "No") << "/"
       << (c.extended      ? "Extended"
           : c.imagesFirst ? "Images"
                           : "Streams")
       << (c.withTable ? "/Table" : "");
}

// A leftover at the source's backup name: without the table it is the source's to replace
// (or, where it cannot go, the record fails); a run with the table never touches a file it
// did not make, keeps the source under a name of its own, and restores the record.
bool LeftoverAtBackup(const Fault& fault) {
  return fault.prepare == FolderAtBackup || fault.prepare == ImmutableLeftoverAtBackup ||
         fault.prepare == ReadOnlyLeftoverAtBackup;
}

class FaultInjection : public ::testing::TestWithParam<Case> {};

TEST_P(FaultInjection, SourceKeptOutsideUntouchedBoxesAsPrescribed) {
  const Case& c = GetParam();
  const Fault& fault = *c.fault;
  World world;
  if (fault.prepare == TargetIsDevFull && ::access("/dev/full", W_OK) != 0) {
    GTEST_SKIP() << "no /dev/full to stand for a full disk";
  }
  if (fault.needsImmutable) {
    const std::string reason = ImmutableUnsupportedReason(world.start());
    if (!reason.empty()) {
      GTEST_SKIP() << reason;
    }
  }
  Paths p;
  const bool hasSource = c.kind != Kind::NoSource;
  p.source = hasSource ? "a.dll" : "";
  p.target = c.kind == Kind::InPlace ? "a.dll" : c.kind == Kind::Renamed ? "b.dll" : "c.txt";
  p.sourcePath = world.In("a.dll");
  p.backupPath = world.In("$.dll");
  p.targetPath = world.In(p.target);

  TestRecord record = BlockRecord(p.target, NewBytes(), kNewTime, p.source,
                                  hasSource ? OldBytes() : Bytes{}, kOldTime);
  Bytes package =
      EncodePackage({record, BlockRecord("after.txt", AfterBytes(), kNewTime, "", {}, 0)});
  Bytes extended;
  if (c.extended) {
    package.clear();
    extended = EncodeExtended(
        {ExtendedOf(p.target, NewBytes(), p.source, hasSource ? OldBytes() : Bytes{}),
         ExtendedRebuild("after.txt", kNewTime, "", {}, 0, {LiteralPiece(AfterBytes())})});
  }
  if (hasSource) {
    world.Put("a.dll", OldBytes(), kOldTime);
  }
  UserScript script;
  fault.prepare(world, p, &script);
  if (::testing::Test::HasFatalFailure()) {
    return;
  }
  // The time-stamp question, where the case asks it, is accepted; then the continue prompt.
  if (fault.prepare == SourceShrinksBeforeRead) {
    script.yesNoAnswers.push_back(kAnswerYes);
  }
  script.yesNoAnswers.push_back(c.answerYes ? kAnswerYes : kAnswerNo);

  ChildLimits limits = fault.limits;
  limits.imagesFirst = c.imagesFirst;
  // With the table the run's journal is put on the disk four times before the target's
  // flush: when it is made, before the source moves, before the target is written, and
  // before the second record's target is; the host holds the targets and flushes them
  // together once both are written.
  if (c.withTable && limits.failFlush >= 0) {
    limits.failFlush += 4;
  }
  const bool keptBeside = c.withTable && LeftoverAtBackup(fault);
  const bool recordFails = fault.recordFails && !keptBeside;
  const SourceEnd sourceEnd = keptBeside ? SourceEnd::Consumed : fault.sourceEnd;
  const TargetEnd targetEnd = keptBeside ? TargetEnd::New : fault.targetEnd;
  const std::vector<SumRow> rows = {SumRow{hasSource, hasSource ? OldBytes() : Bytes{}, NewBytes()},
                                    SumRow{false, {}, AfterBytes()}};
  if (c.withTable) {
    limits.checksums = c.extended ? EncodeChecksumsV2(package, {}, extended, rows)
                                  : EncodeChecksums(package, rows);
  }
  limits.extended = extended;
  const RunOutcome outcome = world.Run(package, script, limits);
  ClearImmutableTree(world.start());
  ASSERT_TRUE(outcome.completed) << outcome.problem;

  // The boxes: the record's own, then the continue prompt when it failed, then the end.
  // With the table a failed record ends the run with nothing changed, and the final box
  // names it. A start folder that takes no file takes no journal either: the run stops
  // there.
  std::vector<Box> expected = keptBeside ? std::vector<Box>{} : fault.boxes(p, c.kind);
  bool interrupted = false;
  const bool tableTakesBack = c.withTable && recordFails;
  std::string failedName = p.target;
  if (tableTakesBack && fault.prepare == ImmutableStartFolder) {
    expected = {WriteOpenBox(world.In("$upd-run.jnl"))};
    failedName = "$upd-run.jnl";
  }
  if (tableTakesBack) {
    expected.push_back(NothingChangedBox(FailedFileWhy(failedName)));
  } else {
    if (recordFails) {
      expected.push_back(ContinueBox());
      interrupted = !c.answerYes;
    }
    expected.push_back(FinalBox(interrupted));
  }
  ASSERT_EQ(outcome.boxes.size(), expected.size()) << [&] {
    std::string shown;
    for (const Box& box : outcome.boxes) {
      shown += Describe(box) + "\n";
    }
    return shown;
  }();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(outcome.boxes[i], expected[i])
        << "box " << i << ": shown " << Describe(outcome.boxes[i]) << ", expected "
        << Describe(expected[i]);
  }
  EXPECT_EQ(outcome.interrupted, interrupted);
  EXPECT_EQ(outcome.failed, recordFails ? 1 : 0);
  EXPECT_EQ(outcome.attempted, interrupted ? 1 : 2);
  // A progress line for each record restored, and none for a failed one: the line is
  // drawn only once the record has truly finished.
  std::vector<std::string> lines;
  if (!recordFails) {
    lines.push_back(RestoredLine(p.target));
  }
  if (!interrupted && !tableTakesBack) {
    lines.push_back(RestoredLine("after.txt"));
  }
  EXPECT_EQ(outcome.lines, lines);

  EXPECT_TRUE(world.OutsideUntouched()) << "a file outside the start folder changed";

  // The source's bytes, under the name the case prescribes.
  if (hasSource) {
    const bool inPlace = c.kind == Kind::InPlace;
    switch (sourceEnd) {
      case SourceEnd::OwnName:
        if (fault.prepare != FolderAtTargetThenSourceNameTaken) {
          EXPECT_TRUE(HasBytes(p.sourcePath, OldBytes())) << "the source under its own name";
        }
        EXPECT_FALSE(FileExists(p.backupPath) && fault.prepare != FolderAtBackup &&
                     fault.prepare != ImmutableLeftoverAtBackup)
            << "a backup left behind";
        break;
      case SourceEnd::OwnNameTruncated:
        // All that was left of it when it was read: the engine lost nothing more.
        EXPECT_TRUE(
            HasBytes(p.sourcePath, Bytes(OldBytes().begin(), OldBytes().begin() + kFileSize / 2)));
        EXPECT_FALSE(FileExists(p.backupPath));
        break;
      case SourceEnd::Backup:
        EXPECT_TRUE(HasBytes(p.backupPath, OldBytes())) << "the source under its backup name";
        EXPECT_TRUE(inPlace || !HasBytes(p.sourcePath, OldBytes()));
        break;
      case SourceEnd::Consumed:
        EXPECT_FALSE(FileExists(p.backupPath) && !keptBeside)
            << "the backup of a restored record stays";
        EXPECT_FALSE(FileExists(p.backupPath + "$2")) << "the backup kept beside a leftover stays";
        EXPECT_TRUE(inPlace || !FileExists(p.sourcePath));
        break;
    }
  }

  // The target.
  const bool targetExistedBefore = c.kind == Kind::InPlace;
  switch (targetEnd) {
    case TargetEnd::Untouched:
      if (!targetExistedBefore && fault.prepare != FolderAtTarget &&
          fault.prepare != FolderAtTargetThenSourceNameTaken && fault.prepare != ImmutableTarget) {
        EXPECT_FALSE(FileExists(p.targetPath)) << "a target appeared";
      }
      if (fault.prepare == ImmutableTarget) {
        EXPECT_TRUE(HasBytes(p.targetPath, LeftoverBytes()));
      }
      if (fault.prepare == FolderAtTarget || fault.prepare == FolderAtTargetThenSourceNameTaken) {
        EXPECT_TRUE(HasBytes(p.targetPath + "/kept", LeftoverBytes()));
      }
      break;
    case TargetEnd::Removed:
      // In place, the target's name is the source's, which holds the source again.
      if (!targetExistedBefore) {
        struct stat info;
        EXPECT_NE(::lstat(p.targetPath.c_str(), &info), 0) << "a partial target was left";
      }
      break;
    case TargetEnd::New:
    case TargetEnd::NewWithoutTime:
      EXPECT_TRUE(HasBytes(p.targetPath, NewBytes()));
      EXPECT_EQ(FileModifiedTime(p.targetPath) == kNewTime, targetEnd == TargetEnd::New);
      break;
  }
  if (fault.prepare == FolderAtBackup) {
    EXPECT_TRUE(HasBytes(p.backupPath + "/kept", LeftoverBytes()));
    struct stat folder;
    ASSERT_EQ(::stat(p.backupPath.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0555u) << "the folder at the backup name was changed";
  }
  if (fault.prepare == ImmutableLeftoverAtBackup ||
      (keptBeside && fault.prepare == ReadOnlyLeftoverAtBackup)) {
    EXPECT_TRUE(HasBytes(p.backupPath, LeftoverBytes())) << "the leftover at the backup name";
  }

  // The run went on as the answer said; with the table it changed nothing.
  if (tableTakesBack) {
    EXPECT_FALSE(FileExists(world.In("after.txt"))) << "a run with the table left a record done";
  } else if (interrupted) {
    EXPECT_FALSE(FileExists(world.In("after.txt"))) << "a record after No was attempted";
  } else {
    EXPECT_TRUE(HasBytes(world.In("after.txt"), AfterBytes()));
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.fault->name) + "_" + KindName(info.param.kind) + "_" +
         (info.param.fault->recordFails ? (info.param.answerYes ? "Yes" : "No") : "Restored") +
         (info.param.extended      ? "_Extended"
          : info.param.imagesFirst ? "_Images"
                                   : "_Streams") +
         (info.param.withTable ? "_Table" : "");
}

INSTANTIATE_TEST_SUITE_P(EveryStep, FaultInjection, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace

namespace {

// The one open-for-read failure of the moved source itself: a folder standing under the
// source's name passes the test of a record that expects an empty source (a folder has
// no size of its own, as on Windows), is moved to the backup name, and cannot be opened
// as a file. It goes back whole under its own name.
TEST(FaultInjectionOpenForRead, SourceThatIsAFolderGoesBackWhole) {
  World world;
  ASSERT_EQ(::mkdir(world.In("a.dll").c_str(), 0755), 0);
  WriteFileBytes(world.In("a.dll/inner"), LeftoverBytes());
  struct stat folder;
  ASSERT_EQ(::stat(world.In("a.dll").c_str(), &folder), 0);
  TestRecord record = BlockRecord("a.dll", NewBytes(), kNewTime, "", {}, 0);
  record.source = "a.dll";
  record.sourceSize = 0;
  record.sourceTime = static_cast<std::int32_t>(folder.st_mtime);
  const Bytes package =
      EncodePackage({record, BlockRecord("after.txt", AfterBytes(), kNewTime, "", {}, 0)});

  const RunOutcome outcome = world.Run(package, {});
  ASSERT_TRUE(outcome.completed) << outcome.problem;
  const std::vector<Box> expected = {ReadOpenBox(world.In("$.dll")), ContinueBox(),
                                     FinalBox(false)};
  ASSERT_EQ(outcome.boxes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(outcome.boxes[i], expected[i]) << Describe(outcome.boxes[i]);
  }
  EXPECT_TRUE(HasBytes(world.In("a.dll/inner"), LeftoverBytes()));
  EXPECT_FALSE(FileExists(world.In("$.dll")));
  EXPECT_TRUE(HasBytes(world.In("after.txt"), AfterBytes()));
  EXPECT_TRUE(world.OutsideUntouched());
}

}  // namespace
