#include "restore/record_restore.h"

#include <cstdio>

#include "fileio/fileio.h"
#include "restore/folder_records.h"
#include "restore/record_refusals.h"
#include "restore/target_rebuild.h"
#include "ui/texts.h"

namespace {

constexpr int kRestored = 0;
constexpr int kFailed = 1;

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

// Gives the written target its time through the handle that wrote it and, where a backup
// is to go, puts it on the disk first: until then the backup is the only whole copy. A
// target that cannot be flushed fails the record, which then takes everything back.
bool FinishTarget(const RestoreRun* run, RecordWork* work, StreamFile target) {
  if (work->hasSource) {
    KeepPermissions(work->backup, work->target);
  }
  SetStreamTimes(target, work->header.newTime, work->header.newTime);
  const bool backupGoes = work->hasSource && !work->targetIsBackup;
  const bool flushed = !backupGoes || !run->FlushWrites || FlushStream(target);
  CloseStream(target);
  if (!flushed) {
    work->targetCreated = true;
    TakeBack(run->Window, *work);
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
int RestoreWork(RestoreRun* run, RecordWork& work) {
  if (AlreadyRestored(run, work)) {
    DrawRestoredLine(run, work.header.targetName);
    return kRestored;
  }
  if (!ComposePaths(run, &work)) {
    return kFailed;
  }
  // An extended record has no memory images to fall back on: a target that is its own
  // source's backup is refused before anything moves.
  if (work.isExtended && work.targetIsBackup) {
    ShowNameMessage(run->Window, kTextTargetIsBackup, work.header.targetName);
    return kFailed;
  }
  // With a checksum table the target the record will make is known before the disk
  // changes: bytes that would not be the new file are never written.
  if (work.expected != nullptr && !work.expected->targetFits) {
    ShowWarningOk(run->Window, kTextTargetDiffers, kTextBrokenRecordCaption);
    return kFailed;
  }
  if (work.hasSource && !SetSourceAside(run->Window, &work)) {
    return kFailed;
  }
  const StreamFile target = RebuildTarget(run, &work);
  if (target == kNoStream) {
    TakeBack(run->Window, work);
    return kFailed;
  }
  if (!FinishTarget(run, &work, target)) {
    return kFailed;
  }
  DrawRestoredLine(run, work.header.targetName);
  RetireBackup(work);
  return kRestored;
}

}  // namespace

int RestoreRecordAt(RestoreRun* run, RecordRef ref) {
  RecordWork work;
  std::string shownName;
  if (!ReadRecordWork(run, ref, &work, &shownName)) {
    return kFailed;
  }
  if (work.kind != RecordKind::Rebuild) {
    return RestoreFolderOrRetire(run, work);
  }
  return RestoreWork(run, work);
}
