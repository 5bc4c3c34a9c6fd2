#include "restore/record_restore.h"

#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"
#include "package/apply_delta.h"
#include "package/checksum_table.h"
#include "package/names.h"
#include "package/package_check.h"
#include "package/package_format.h"
#include "restore/extended_rebuild.h"
#include "restore/file_messages.h"
#include "restore/folder_records.h"
#include "restore/paths.h"
#include "restore/record_checksums.h"
#include "restore/record_refusals.h"
#include "restore/restore_state.h"
#include "restore/source_location.h"
#include "restore/streamed_restore.h"
#include "restore/whole_run.h"
#include "ui/texts.h"

namespace {

constexpr int kRestored = 0;
constexpr int kFailed = 1;
constexpr int kLineHeight = 20;

// One record on its way: what the package says, the paths it works on, and what it has
// done so far, so that a failure takes back exactly that.
struct RecordWork {
  RecordHeader header;
  const std::uint8_t* ops;
  // An extended record's ops, in place of `ops`; null for a record of the fixed package.
  const ExtendedRecord* extended;
  bool hasSource;
  // The current source name: the record's, or the file accepted in the dialog.
  char sourceName[kSourceNameSize];
  bool sourceChosen;
  char target[kPathBufferSize];
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  // With a checksum table: what it expects of this record.
  RecordChecksums sums;
  RecordChecksums* expected;
  // The target is the very file the source is read from (its backup, spelt alike).
  bool targetIsBackup;
  bool sourceMoved;
  bool targetCreated;
};

void ShowBrokenRecord(WindowHandle window, RecordProblem problem) {
  char text[256];
  std::snprintf(text, sizeof text, kTextBrokenRecord, RecordProblemText(problem));
  ShowWarningOk(window, text, kTextBrokenRecordCaption);
}

void DrawProgressLine(RestoreRun* run, WindowHandle window, const char* targetName) {
  DrawRestoredLine(run, window, targetName);
}

// ---- the record's steps -------------------------------------------------------

// Refuses a record whose names would leave the product folder or that Windows cannot
// hold, before anything on the disk has been looked at.
bool NamesUsable(const RestoreRun* run, WindowHandle window, const RecordWork& work) {
  const char* refused = nullptr;
  if (!IsUsableName(run, work.header.targetName)) {
    refused = work.header.targetName;
  } else if (work.hasSource && !IsUsableName(run, work.header.sourceName)) {
    refused = work.header.sourceName;
  }
  if (refused != nullptr) {
    ShowUnsafeName(run, window, refused);
    return false;
  }
  return true;
}

// Reads the record's header once it has passed its check, and refuses names that would
// leave the product folder or that Windows cannot hold. Nothing on the disk has been
// looked at yet.
bool ReadRecord(const RestoreRun* run, WindowHandle window, std::int32_t row, RecordWork* work) {
  const std::int32_t offset = run->RecordTable.offsets[row];
  const RecordCheck check = CheckRecord(run->PackageBytes, run->PackageSize, offset);
  if (check.problem != RecordProblem::None) {
    ShowBrokenRecord(window, check.problem);
    return false;
  }
  ReadRecordHeader(run->PackageBytes, run->PackageSize, offset, &work->header);
  work->ops = run->PackageBytes + offset + kRecordHeaderSize;
  work->hasSource = HasSource(work->header);
  if (!NamesUsable(run, window, *work)) {
    return false;
  }
  std::memcpy(work->sourceName, work->header.sourceName, std::strlen(work->header.sourceName) + 1);
  if (run->Checksums != nullptr) {
    work->sums = {run->Checksums->sourceCrc[row], run->Checksums->targetCrc[row], work->ops,
                  work->header.opStreamLength,    work->header.newSize,           false};
    work->expected = &work->sums;
  }
  return true;
}

// The same for an extended record that rebuilds a file, read from the extended package,
// which was checked whole before the run. With a checksum table, its row follows the
// fixed package's rows.
bool ReadExtendedWork(const RestoreRun* run, WindowHandle window, std::int32_t row,
                      const ExtendedRecord& record, RecordWork* work) {
  work->header = record.header;
  work->ops = nullptr;
  work->extended = &record;
  work->hasSource = HasSource(work->header);
  if (!NamesUsable(run, window, *work)) {
    return false;
  }
  std::memcpy(work->sourceName, work->header.sourceName, std::strlen(work->header.sourceName) + 1);
  if (run->Checksums != nullptr) {
    const auto at = static_cast<std::size_t>(row);
    work->sums = {run->Checksums->extendedSourceCrc[at],
                  run->Checksums->extendedTargetCrc[at],
                  nullptr,
                  0,
                  work->header.newSize,
                  false,
                  &record,
                  run->Extended};
    work->expected = &work->sums;
  }
  return true;
}

// With a checksum table, a record whose work is done already (a second run of the same
// patch): its target stands with the new size, time and bytes, and its source is gone or
// is that very file. It counts as restored without a question. A backup left beside it
// by a run killed before its delete goes too, once its bytes show it is the consumed
// source; nothing else on the disk is touched.
bool AlreadyRestored(const RestoreRun* run, const RecordWork& work) {
  if (work.expected == nullptr) {
    return false;
  }
  const RecordHeader& header = work.header;
  char targetPath[kPathBufferSize];
  FileStatus status;
  std::uint32_t crc = 0;
  if (!JoinPath(run->BaseFolder, header.targetName, targetPath, kPathBufferSize, run->IsLeadByte) ||
      !StatFile(targetPath, &status) || status.size != header.newSize ||
      !TimesMatch(header.newTime, status.modifiedTime) ||
      !FileCrc32(targetPath, header.newSize, &crc) || crc != work.expected->target) {
    return false;
  }
  if (!work.hasSource) {
    return true;
  }
  char sourcePath[kPathBufferSize];
  if (!JoinPath(run->BaseFolder, header.sourceName, sourcePath, kPathBufferSize, run->IsLeadByte)) {
    return false;
  }
  if (!SamePath(sourcePath, targetPath) && StatFile(sourcePath, &status)) {
    return false;
  }
  char backupName[kSourceNameSize];
  char backupPath[kPathBufferSize];
  if (MakeBackupName(header.sourceName, backupName, kSourceNameSize, NameSeparators::Package,
                     run->IsLeadByte) &&
      JoinPath(run->BaseFolder, backupName, backupPath, kPathBufferSize, run->IsLeadByte) &&
      !SamePath(backupPath, targetPath) && StatFile(backupPath, &status) &&
      status.size == header.sourceSize && FileCrc32(backupPath, header.sourceSize, &crc) &&
      crc == work.expected->source) {
    ClearFileAttributes(backupPath);
    RemoveFile(backupPath);
  }
  return true;
}

// Composes the record's paths from its settled source name. All of them are composed
// before the disk changes, so one that cannot be composed fails the record with the
// folder as it was.
bool ComposeSettledPaths(const RestoreRun* run, WindowHandle window, RecordWork* work) {
  if (!JoinPath(run->BaseFolder, work->header.targetName, work->target, kPathBufferSize,
                run->IsLeadByte)) {
    ShowNameMessage(window, kTextPathTooLong, work->header.targetName);
    return false;
  }
  if (!work->hasSource) {
    return true;
  }
  const NameKind sourceKind = work->sourceChosen ? NameKind::Platform : NameKind::Package;
  char backupName[kSourceNameSize];
  if (!JoinPath(run->BaseFolder, work->sourceName, work->source, kPathBufferSize, run->IsLeadByte,
                sourceKind) ||
      !MakeBackupName(work->sourceName, backupName, kSourceNameSize, SeparatorsOf(sourceKind),
                      run->IsLeadByte) ||
      !JoinPath(run->BaseFolder, backupName, work->backup, kPathBufferSize, run->IsLeadByte,
                sourceKind)) {
    ShowNameMessage(window, kTextPathTooLong, work->sourceName);
    return false;
  }
  work->targetIsBackup = SamePath(work->target, work->backup);
  return true;
}

// Settles the source (with the user's help where it is not as expected) and composes the
// record's paths. *cancelled tells a source the user did not give from a path that
// cannot be composed.
bool ComposePaths(RestoreRun* run, WindowHandle window, RecordWork* work,
                  bool* cancelled = nullptr) {
  if (!work->hasSource) {
    if (work->expected != nullptr) {
      TargetIsExpectedWithoutSource(work->expected);
    }
    return ComposeSettledPaths(run, window, work);
  }
  if (!LocateSource(run, window, work->sourceName, work->header.sourceSize, work->header.sourceTime,
                    work->expected, &work->sourceChosen)) {
    if (cancelled != nullptr) {
      *cancelled = true;
    }
    return false;
  }
  return ComposeSettledPaths(run, window, work);
}

// Removes a target the failed record created or truncated, but never when it is the
// file the source was read from: whatever stands there then is all that is left of it.
void TakeBackTarget(const RecordWork& work) {
  if (work.targetIsBackup) {
    return;
  }
  ClearFileAttributes(work.target);
  RemoveFile(work.target);
}

// Takes back what a failed record did, so that the product keeps its file: a target the
// record created or truncated goes (it is partial, or stands where the source must go
// back), and a source that was set aside returns to its own name. Only when that fails
// does the source stay under its backup name, and the user is told where it is.
void TakeBack(WindowHandle window, const RecordWork& work) {
  if (work.targetCreated) {
    TakeBackTarget(work);
  }
  if (!work.sourceMoved || RenameFile(work.backup, work.source)) {
    return;
  }
  char text[kPathBufferSize + 128];
  std::snprintf(text, sizeof text, kTextSourceLeftAtBackup, work.backup);
  ShowWarningOk(window, text, work.sourceName);
}

// Sets the settled source aside under its backup name. False when something that cannot
// be deleted stands at the backup name (the record then fails with the source where it
// was, and nothing is ever rebuilt from that other file), or when the target names the
// backup through another spelling (a trailing dot, a short name, a link): written, it
// would overwrite the source, and the backup's delete would then take the new file too.
// A source that already carries its backup name (a backup left by an earlier run, chosen
// in the dialog) is used in place, since deleting "the old backup" would delete it.
bool SetSourceAside(WindowHandle window, RecordWork* work) {
  work->sourceMoved = false;
  if (!SamePath(work->source, work->backup)) {
    // A read-only leftover would survive the delete and then be read in place of the
    // source; clearing its attributes first lets the delete take it.
    ClearFileAttributes(work->backup);
    RemoveFile(work->backup);
    work->sourceMoved = RenameFile(work->source, work->backup);
    FileStatus status;
    if (!work->sourceMoved && StatFile(work->backup, &status)) {
      ShowWarningOk(window, work->backup, kTextFileOpenError);
      return false;
    }
    // A move that did not happen leaves nothing at the backup name: the read of it fails
    // with its message, and the source stays where it is.
  }
  if (!work->targetIsBackup && SameFile(work->target, work->backup)) {
    TakeBack(window, *work);
    ShowNameMessage(window, kTextTargetIsBackup, work->header.targetName);
    return false;
  }
  return true;
}

// Rebuilds the target in the two memory images, as the Windows program always did. False
// (and nothing touched) when the images cannot be had: the record then streams. When
// they can, *target is the written target, open, or kNoStream when it failed.
bool RebuildInImages(WindowHandle window, RecordWork* work, StreamFile* target) {
  const RecordHeader& header = work->header;
  const std::int64_t capacity = SourceImageCapacity(header);
  unsigned char* sourceImage = AllocateBlock(capacity);
  unsigned char* targetImage =
      sourceImage == nullptr
          ? nullptr
          : AllocateBlock(static_cast<std::int64_t>(header.newSize) + kTargetMargin);
  if (targetImage == nullptr) {
    ReleaseBlock(sourceImage);
    return false;
  }
  *target = kNoStream;
  FileProblem read = FileProblem::None;
  if (work->hasSource) {
    read = ReadWholeFileInto(work->backup, header.sourceSize, kSourceImageMargin, sourceImage);
    ShowFileProblem(window, read, FileDirection::Read, work->backup);
  } else {
    std::memset(sourceImage, 0, static_cast<std::size_t>(capacity));
  }
  if (read == FileProblem::None) {
    ApplyDelta(work->ops, header.opStreamLength, {sourceImage, capacity},
               {targetImage, header.newSize});
    *target = OpenStreamTarget(work->target, &work->targetCreated);
    if (*target == kNoStream) {
      ShowFileProblem(window, FileProblem::Open, FileDirection::Write, work->target);
    } else if (!StreamWrite(*target, targetImage, header.newSize)) {
      CloseStream(*target);
      *target = kNoStream;
    }
  }
  ReleaseBlock(sourceImage);
  ReleaseBlock(targetImage);
  return true;
}

StreamFile RebuildStreamed(WindowHandle window, RecordWork* work) {
  return StreamTarget(window, work->hasSource ? work->backup : nullptr, work->header.sourceSize,
                      work->ops, work->header.opStreamLength, work->header.newSize, work->target,
                      &work->targetCreated);
}

// Writes the target, open, or kNoStream when it failed. A target that is the very file
// its source is read from cannot be streamed: its truncation would take the bytes still
// to be read. It is rebuilt in memory, or not at all. An extended record is always
// streamed, its copies read from anywhere in the source.
StreamFile Rebuild(const RestoreRun* run, WindowHandle window, RecordWork* work) {
  if (work->extended != nullptr) {
    return StreamExtendedTarget(window, work->hasSource ? work->backup : nullptr,
                                work->header.sourceSize, *work->extended, run->Extended,
                                work->target, &work->targetCreated);
  }
  if (!work->targetIsBackup && !run->ImagesFirst) {
    return RebuildStreamed(window, work);
  }
  StreamFile target = kNoStream;
  if (RebuildInImages(window, work, &target)) {
    return target;
  }
  if (work->targetIsBackup) {
    ShowWarningOk(window, kTextMemoryArea, kTextMemoryError);
    return kNoStream;
  }
  return RebuildStreamed(window, work);
}

// Gives the written target its time through the handle that wrote it and, where a backup
// is to go, puts it on the disk first: until then the backup is the only whole copy. A
// target that cannot be flushed fails the record, which then takes everything back.
bool FinishTarget(const RestoreRun* run, WindowHandle window, RecordWork* work, StreamFile target) {
  if (work->hasSource) {
    KeepPermissions(work->backup, work->target);
  }
  SetStreamTimes(target, work->header.newTime, work->header.newTime);
  const bool backupGoes = work->hasSource && !work->targetIsBackup;
  const bool flushed = !backupGoes || !run->FlushWrites || FlushStream(target);
  CloseStream(target);
  if (!flushed) {
    work->targetCreated = true;
    TakeBack(window, *work);
  }
  return flushed;
}

// The backup is the consumed source; it goes last, and never when it is the file just
// written.
void RetireBackup(const RecordWork& work) {
  if (work.hasSource && !work.targetIsBackup) {
    ClearFileAttributes(work.backup);
    RemoveFile(work.backup);
  }
}

// A record read and its names accepted, from the source check to the backup's delete.
int RestoreWork(RestoreRun* run, WindowHandle window, RecordWork& work) {
  if (AlreadyRestored(run, work)) {
    DrawProgressLine(run, window, work.header.targetName);
    return kRestored;
  }
  if (!ComposePaths(run, window, &work)) {
    return kFailed;
  }
  // An extended record has no memory images to fall back on: a target that is its own
  // source's backup is refused before anything moves.
  if (work.extended != nullptr && work.targetIsBackup) {
    ShowNameMessage(window, kTextTargetIsBackup, work.header.targetName);
    return kFailed;
  }
  // With a checksum table the target the record will make is known before the disk
  // changes: bytes that would not be the new file are never written.
  if (work.expected != nullptr && !work.expected->targetFits) {
    ShowWarningOk(window, kTextTargetDiffers, kTextBrokenRecordCaption);
    return kFailed;
  }
  if (work.hasSource && !SetSourceAside(window, &work)) {
    return kFailed;
  }
  const StreamFile target = Rebuild(run, window, &work);
  if (target == kNoStream) {
    TakeBack(window, work);
    return kFailed;
  }
  if (!FinishTarget(run, window, &work, target)) {
    return kFailed;
  }
  DrawProgressLine(run, window, work.header.targetName);
  RetireBackup(work);
  return kRestored;
}

// ---- a run that changes all or nothing ------------------------------------------

// A chain's source, the target of an earlier record of this run: checked against what
// that record will make. The table binds both records to the package that was built from
// these very files, so a source that is that target makes this record's target too.
enum class Chain { None, Expected, Other };

Chain ChainedSource(const RestoreRun* run, const RecordWork& work) {
  char path[kPathBufferSize];
  if (!work.hasSource ||
      !JoinPath(run->BaseFolder, work.header.sourceName, path, kPathBufferSize, run->IsLeadByte)) {
    return Chain::None;
  }
  const ForeseenFile* foreseen = FindForeseen(*run->Whole, path);
  if (foreseen == nullptr || !foreseen->exists) {
    return Chain::None;
  }
  return foreseen->size == work.header.sourceSize &&
                 TimesMatch(work.header.sourceTime, foreseen->time) &&
                 foreseen->crc == work.expected->source
             ? Chain::Expected
             : Chain::Other;
}

FirstPass CheckWorkFirst(RestoreRun* run, WindowHandle window, RecordWork& work, RecordPlan* plan) {
  plan->rebuilds = true;
  if (AlreadyRestored(run, work)) {
    return FirstPass::Done;
  }
  switch (ChainedSource(run, work)) {
    case Chain::Other:
      ShowWarningOk(window, kTextSourceVersionDiffers, work.header.sourceName);
      return FirstPass::Failed;
    case Chain::Expected:
      work.expected->targetFits = true;
      if (!ComposeSettledPaths(run, window, &work)) {
        return FirstPass::Failed;
      }
      break;
    case Chain::None: {
      bool cancelled = false;
      if (!ComposePaths(run, window, &work, &cancelled)) {
        return cancelled ? FirstPass::LeftOut : FirstPass::Failed;
      }
      break;
    }
  }
  if (!work.expected->targetFits) {
    ShowWarningOk(window, kTextTargetDiffers, kTextBrokenRecordCaption);
    return FirstPass::Failed;
  }
  plan->baseFolder = run->BaseFolder;
  plan->sourceName = work.sourceName;
  plan->sourceChosen = work.sourceChosen;
  plan->newSize = work.header.newSize;
  if (work.hasSource && !SamePath(work.source, work.target)) {
    Foresee(run->Whole, {work.source, false, 0, 0, 0});
  }
  Foresee(run->Whole,
          {work.target, true, work.header.newSize, work.header.newTime, work.expected->target});
  return FirstPass::Ready;
}

// The record's moves and its write, as they go into the journal together.
struct KeptSteps {
  std::vector<JournalEntry> steps;
  bool movesSource = false;
  // Where a file standing at the target's name is kept; empty when none stands there.
  char targetBackup[kPathBufferSize] = "";
};

// Chooses where the source, and a file standing where the target goes, are kept to the
// run's end, and writes the record's steps down before any of them is taken.
bool PlanKeptSteps(RestoreRun* run, WindowHandle window, RecordWork* work, KeptSteps* kept) {
  FileStatus status;
  if (work->hasSource) {
    char usual[kPathBufferSize];
    std::memcpy(usual, work->backup, sizeof usual);
    if (SamePath(work->source, usual)) {
      // Picked in the dialog under its backup name: it is consumed where it stands.
      if (SamePath(work->target, usual)) {
        ShowNameMessage(window, kTextTargetIsBackup, work->header.targetName);
        return false;
      }
      kept->steps.push_back({JournalStep::Move, usual, usual});
    } else {
      if (!ChooseKeptBackup(run, usual, work->target, false, "", work->backup)) {
        ShowNameMessage(window, kTextPathTooLong, work->sourceName);
        return false;
      }
      work->targetIsBackup = false;
      // A leftover that cannot go (a folder, a locked file) keeps the source where it is.
      if (!ClearKeptPlace(window, work->backup)) {
        return false;
      }
      kept->steps.push_back({JournalStep::Move, work->source, work->backup});
      kept->movesSource = true;
    }
  }
  const bool inPlace = work->hasSource && SamePath(work->target, work->source);
  if (!inPlace && StatFile(work->target, &status)) {
    // A folder is no file a target replaces: the target cannot be written there.
    if (IsFolderPath(work->target)) {
      ShowWarningOk(window, kTextCannotOpenFile, work->target);
      return false;
    }
    char backupName[kSourceNameSize];
    char usual[kPathBufferSize];
    if (!MakeBackupName(work->header.targetName, backupName, kSourceNameSize,
                        NameSeparators::Package, run->IsLeadByte) ||
        !JoinPath(run->BaseFolder, backupName, usual, kPathBufferSize, run->IsLeadByte) ||
        !ChooseKeptBackup(run, usual, work->target, true, kept->movesSource ? work->backup : "",
                          kept->targetBackup)) {
      ShowNameMessage(window, kTextPathTooLong, work->header.targetName);
      return false;
    }
    kept->steps.push_back({JournalStep::Move, work->target, kept->targetBackup});
  }
  kept->steps.push_back({JournalStep::Create, work->target, ""});
  return NoteStepsOrTell(run, window, kept->steps);
}

// Takes the record's moves: the source to its backup, then a file at the target's name to
// its own.
bool TakeKeptSteps(WindowHandle window, RecordWork* work, const KeptSteps& kept) {
  if (kept.movesSource) {
    if (!RenameFile(work->source, work->backup)) {
      FileStatus status;
      ShowWarningOk(window, StatFile(work->backup, &status) ? work->backup : work->source,
                    kTextFileOpenError);
      return false;
    }
    work->sourceMoved = true;
    // The target names the backup through another spelling (a short name, a link).
    if (SameFile(work->target, work->backup)) {
      ShowNameMessage(window, kTextTargetIsBackup, work->header.targetName);
      return false;
    }
  }
  if (kept.targetBackup[0] != '\0' && !RenameFile(work->target, kept.targetBackup)) {
    ShowWarningOk(window, kTextCannotOpenFile, work->target);
    return false;
  }
  return true;
}

int RestorePlannedWork(RestoreRun* run, WindowHandle window, RecordWork& work,
                       const RecordPlan& plan) {
  std::snprintf(run->BaseFolder, kBaseFolderSize, "%s", plan.baseFolder.c_str());
  std::snprintf(work.sourceName, kSourceNameSize, "%s", plan.sourceName.c_str());
  work.sourceChosen = plan.sourceChosen;
  KeptSteps kept;
  if (!ComposeSettledPaths(run, window, &work) || !PlanKeptSteps(run, window, &work, &kept) ||
      !TakeKeptSteps(window, &work, kept)) {
    return kFailed;
  }
  const StreamFile target = Rebuild(run, window, &work);
  if (target == kNoStream) {
    return kFailed;
  }
  // Every target goes on the disk before the run commits and its backups go.
  if (work.hasSource) {
    KeepPermissions(work.backup, work.target);
  }
  SetStreamTimes(target, work.header.newTime, work.header.newTime);
  // A held target's line is drawn once it is on the disk.
  if (HoldTarget(run, target, work.header.newSize, plan.shownName, work.header.targetName)) {
    return kRestored;
  }
  const bool flushed = !run->FlushWrites || FlushStream(target);
  CloseStream(target);
  if (!flushed) {
    return kFailed;
  }
  DrawProgressLine(run, window, work.header.targetName);
  return kRestored;
}

}  // namespace

void DrawRestoredLine(RestoreRun* run, WindowHandle window, const char* targetName) {
  char text[kNameFieldSize + 64];
  const int length = std::snprintf(text, sizeof text, kTextRestored, targetName);
  DrawTextLine(window, 0, kLineHeight * run->RestoredLineCount, text,
               length < static_cast<int>(sizeof text) ? length : static_cast<int>(sizeof text) - 1);
  run->RestoredLineCount += 1;
}

FirstPass CheckRecordFirst(RestoreRun* run, WindowHandle window, RecordRef ref, RecordPlan* plan) {
  RecordWork work{};
  plan->baseFolder = run->BaseFolder;
  if (!ref.extended) {
    plan->shownName = "";
    if (!ReadRecord(run, window, ref.row, &work)) {
      // A record that cannot be read has no name to show but its place.
      const std::int32_t offset = run->RecordTable.offsets[ref.row];
      if (CheckRecord(run->PackageBytes, run->PackageSize, offset).problem == RecordProblem::None) {
        RecordHeader header;
        ReadRecordHeader(run->PackageBytes, run->PackageSize, offset, &header);
        plan->shownName = header.targetName;
      }
      return FirstPass::Failed;
    }
    plan->shownName = work.header.targetName;
    return CheckWorkFirst(run, window, work, plan);
  }
  ExtendedRecord record;
  const ExtendedProblem problem =
      ReadExtendedRecord(run->ExtendedBytes, run->ExtendedSize,
                         run->ExtendedRecords.offsets[static_cast<std::size_t>(ref.row)], &record);
  if (problem != ExtendedProblem::None) {
    ShowBrokenExtended(window, problem);
    return FirstPass::Failed;
  }
  switch (record.kind) {
    case ExtendedKind::MakeFolder:
      plan->shownName = record.header.targetName;
      return CheckFolderRecord(run, window, record) == kRestored ? FirstPass::Ready
                                                                 : FirstPass::Failed;
    case ExtendedKind::RetireFile: {
      plan->shownName = record.header.sourceName;
      bool gone = false;
      if (CheckRetireRecord(run, window, ref.row, record, &gone) != kRestored) {
        return FirstPass::Failed;
      }
      char path[kPathBufferSize];
      if (!gone && JoinPath(run->BaseFolder, record.header.sourceName, path, kPathBufferSize,
                            run->IsLeadByte)) {
        Foresee(run->Whole, {path, false, 0, 0, 0});
      }
      return gone ? FirstPass::Done : FirstPass::Ready;
    }
    case ExtendedKind::Rebuild:
      break;
  }
  plan->shownName = record.header.targetName;
  if (!ReadExtendedWork(run, window, ref.row, record, &work)) {
    return FirstPass::Failed;
  }
  return CheckWorkFirst(run, window, work, plan);
}

int RestorePlannedRecord(RestoreRun* run, WindowHandle window, RecordRef ref,
                         const RecordPlan& plan) {
  RecordWork work{};
  if (!ref.extended) {
    if (!ReadRecord(run, window, ref.row, &work)) {
      return kFailed;
    }
    return RestorePlannedWork(run, window, work, plan);
  }
  ExtendedRecord record;
  if (ReadExtendedRecord(run->ExtendedBytes, run->ExtendedSize,
                         run->ExtendedRecords.offsets[static_cast<std::size_t>(ref.row)],
                         &record) != ExtendedProblem::None) {
    return kFailed;
  }
  std::snprintf(run->BaseFolder, kBaseFolderSize, "%s", plan.baseFolder.c_str());
  switch (record.kind) {
    case ExtendedKind::MakeFolder:
      return MakeFolderRecord(run, window, record);
    case ExtendedKind::RetireFile:
      return RetireFileRecord(run, window, ref.row, record);
    case ExtendedKind::Rebuild:
      break;
  }
  if (!ReadExtendedWork(run, window, ref.row, record, &work)) {
    return kFailed;
  }
  return RestorePlannedWork(run, window, work, plan);
}

int RestoreRecord(RestoreRun* run, WindowHandle window, std::int32_t row) {
  RecordWork work{};
  if (!ReadRecord(run, window, row, &work)) {
    return kFailed;
  }
  return RestoreWork(run, window, work);
}

int RestoreExtendedRecord(RestoreRun* run, WindowHandle window, std::int32_t row) {
  ExtendedRecord record;
  const ExtendedProblem problem =
      ReadExtendedRecord(run->ExtendedBytes, run->ExtendedSize,
                         run->ExtendedRecords.offsets[static_cast<std::size_t>(row)], &record);
  if (problem != ExtendedProblem::None) {
    ShowBrokenExtended(window, problem);
    return kFailed;
  }
  switch (record.kind) {
    case ExtendedKind::MakeFolder:
      return MakeFolderRecord(run, window, record);
    case ExtendedKind::RetireFile:
      return RetireFileRecord(run, window, row, record);
    case ExtendedKind::Rebuild:
      break;
  }
  RecordWork work{};
  if (!ReadExtendedWork(run, window, row, record, &work)) {
    return kFailed;
  }
  return RestoreWork(run, window, work);
}
