#include "restore/whole_passes.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "fileio/fileio.h"
#include "package/names.h"
#include "restore/folder_records.h"
#include "restore/kept_files.h"
#include "restore/paths.h"
#include "restore/record_refusals.h"
#include "restore/target_rebuild.h"
#include "ui/texts.h"

namespace {

constexpr int kRestored = 0;
constexpr int kFailed = 1;

// ---- the first pass ------------------------------------------------------------

// A chain's source, the target of an earlier record of this run: checked against what
// that record will make. The table binds both records to the package that was built from
// these very files, so a source that is that target makes this record's target too.
// A source an earlier record takes away (moves aside or retires) is gone by the time this
// record comes: the package is broken, and the run stops before anything changes.
enum class Chain { None, Expected, Other, Gone };

Chain ChainedSource(const RestoreRun* run, const RecordWork& work) {
  char path[kPathBufferSize];
  if (!work.hasSource ||
      !JoinPath(run->BaseFolder, work.header.sourceName, path, kPathBufferSize, run->IsLeadByte)) {
    return Chain::None;
  }
  const ForeseenFile* foreseen = FindForeseen(*run->Kept, path);
  if (foreseen == nullptr) {
    return Chain::None;
  }
  if (!foreseen->exists) {
    return Chain::Gone;
  }
  return foreseen->size == work.header.sourceSize &&
                 TimesMatch(work.header.sourceTime, foreseen->time) &&
                 foreseen->crc == work.expected->source
             ? Chain::Expected
             : Chain::Other;
}

// The later record that takes `work`'s target as its source, as the table binds them (the
// next link of a chain), into `later`; false when none does before another writes it.
bool NextLink(RestoreRun* run, const std::vector<RecordRef>& refs, std::size_t at,
              const RecordWork& work, std::size_t* next, RecordWork* later) {
  char target[kPathBufferSize];
  char path[kPathBufferSize];
  if (!JoinPath(run->BaseFolder, work.header.targetName, target, kPathBufferSize,
                run->IsLeadByte)) {
    return false;
  }
  for (std::size_t j = at + 1; j < refs.size(); ++j) {
    if (!PeekRecordWork(run, refs[j], later) || later->kind != RecordKind::Rebuild) {
      continue;
    }
    if (later->hasSource &&
        JoinPath(run->BaseFolder, later->header.sourceName, path, kPathBufferSize,
                 run->IsLeadByte) &&
        SamePath(path, target)) {
      *next = j;
      return later->expected->source == work.expected->target &&
             later->header.sourceSize == work.header.newSize;
    }
    if (JoinPath(run->BaseFolder, later->header.targetName, path, kPathBufferSize,
                 run->IsLeadByte) &&
        SamePath(path, target)) {
      return false;
    }
  }
  return false;
}

// Whether the record's work is done: its target stands new, or it is a link of a chain
// whose source is gone and whose target the next link consumed, the chain's last link
// done (a second run of a finished patch, where nothing of a chain's middle is left).
bool WorkIsDone(RestoreRun* run, const std::vector<RecordRef>& refs, std::size_t at,
                const RecordWork& work) {
  if (AlreadyRestored(run, work)) {
    return true;
  }
  // Two works by turns, from the heap: a chain may be long, and a work is not small.
  std::unique_ptr<RecordWork> links[2] = {std::make_unique<RecordWork>(),
                                          std::make_unique<RecordWork>()};
  const RecordWork* link = &work;
  for (int turn = 0;; turn ^= 1) {
    char source[kPathBufferSize];
    char target[kPathBufferSize];
    FileStatus status;
    if (!link->hasSource || link->expected == nullptr ||
        !JoinPath(run->BaseFolder, link->header.sourceName, source, kPathBufferSize,
                  run->IsLeadByte) ||
        !JoinPath(run->BaseFolder, link->header.targetName, target, kPathBufferSize,
                  run->IsLeadByte) ||
        (!SamePath(source, target) && StatFile(source, &status))) {
      return false;
    }
    std::size_t next = 0;
    if (!NextLink(run, refs, at, *link, &next, links[turn].get())) {
      return false;
    }
    if (AlreadyRestored(run, *links[turn])) {
      return true;
    }
    link = links[turn].get();
    at = next;
  }
}

FirstPass CheckRebuildFirst(RestoreRun* run, const std::vector<RecordRef>& refs, std::size_t at,
                            RecordWork& work, RecordPlan* plan) {
  plan->rebuilds = true;
  if (WorkIsDone(run, refs, at, work)) {
    return FirstPass::Done;
  }
  switch (ChainedSource(run, work)) {
    case Chain::Gone:
      ShowWarningOk(run->Window, kTextSourceNotFound, work.header.sourceName);
      return FirstPass::Failed;
    case Chain::Other:
      ShowWarningOk(run->Window, kTextSourceVersionDiffers, work.header.sourceName);
      return FirstPass::Failed;
    case Chain::Expected:
      work.expected->targetFits = true;
      if (!ComposeSettledPaths(run, &work)) {
        return FirstPass::Failed;
      }
      break;
    case Chain::None: {
      bool cancelled = false;
      if (!ComposePaths(run, &work, &cancelled)) {
        return cancelled ? FirstPass::LeftOut : FirstPass::Failed;
      }
      break;
    }
  }
  if (!work.expected->targetFits) {
    ShowWarningOk(run->Window, kTextTargetDiffers, kTextBrokenRecordCaption);
    return FirstPass::Failed;
  }
  plan->baseFolder = run->BaseFolder;
  plan->sourceName = work.sourceName;
  plan->sourceChosen = work.sourceChosen;
  plan->newSize = work.header.newSize;
  KeptFiles* kept = run->Kept;
  if (work.hasSource) {
    PlanPath(kept, work.source);
    if (!SamePath(work.source, work.target)) {
      Foresee(kept, {work.source, false, 0, 0, 0});
    }
  }
  PlanPath(kept, work.target);
  Foresee(kept,
          {work.target, true, work.header.newSize, work.header.newTime, work.expected->target});
  return FirstPass::Ready;
}

// A folder to make, and each folder of its name before it: no backup may take one.
void PlanFolders(RestoreRun* run, const char* name) {
  const std::size_t length = std::strlen(name);
  char part[kNameFieldSize];
  char path[kPathBufferSize];
  for (std::size_t at = 0; at <= length;) {
    const std::size_t size = at < length ? NameCharLength(name + at, run->IsLeadByte) : 1;
    const bool end =
        at == length ||
        (size == 1 && IsSeparator(NameSeparators::Package, static_cast<unsigned char>(name[at])));
    if (end && at > 0 && at < sizeof part) {
      std::memcpy(part, name, at);
      part[at] = '\0';
      if (JoinPath(run->BaseFolder, part, path, kPathBufferSize, run->IsLeadByte)) {
        PlanPath(run->Kept, path);
      }
    }
    at += size;
  }
}

// ---- the second pass ----------------------------------------------------------

// The record's source goes under a backup name of its own, written down before the move;
// a source picked in the dialog under its own backup name is consumed where it stands.
// Then the target must not be that backup under another spelling (a short name, a
// link): the target's creation is written down only after that, so that a take-back
// never removes the backup in the target's name.
bool KeepSource(RestoreRun* run, RecordWork* work) {
  char usual[kPathBufferSize];
  std::memcpy(usual, work->backup, sizeof usual);
  if (SamePath(work->source, usual)) {
    if (SamePath(work->target, usual)) {
      ShowNameMessage(run->Window, kTextTargetIsBackup, work->header.targetName);
      return false;
    }
    return NoteStepsOrTell(run, {StepOf(*run, JournalStep::Move, usual, usual)});
  }
  if (!ChooseKeptName(*run->Kept, usual, work->backup)) {
    ShowNameMessage(run->Window, kTextPathTooLong, work->sourceName);
    return false;
  }
  work->targetIsBackup = false;
  if (!NoteStepsOrTell(run, {StepOf(*run, JournalStep::Move, work->source, work->backup)})) {
    return false;
  }
  if (!RenameFile(work->source, work->backup)) {
    ShowWarningOk(run->Window, work->source, kTextFileOpenError);
    return false;
  }
  work->sourceMoved = true;
  if (SameFile(work->target, work->backup)) {
    ShowNameMessage(run->Window, kTextTargetIsBackup, work->header.targetName);
    return false;
  }
  return true;
}

// A file standing where the target goes is kept under a name of its own, and the target's
// creation written down with that move, before either is taken.
bool ClearTargetPlace(RestoreRun* run, RecordWork* work) {
  std::vector<JournalEntry> steps;
  char kept[kPathBufferSize] = "";
  const bool inPlace = work->hasSource && SamePath(work->target, work->source);
  FileStatus status;
  if (!inPlace && StatFile(work->target, &status)) {
    // A folder is no file a target replaces: the target cannot be written there.
    if (IsFolderPath(work->target)) {
      ShowWarningOk(run->Window, kTextCannotOpenFile, work->target);
      return false;
    }
    char backupName[kSourceNameSize];
    char usual[kPathBufferSize];
    if (!MakeBackupName(work->header.targetName, backupName, kSourceNameSize,
                        NameSeparators::Package, run->IsLeadByte) ||
        !JoinPath(run->BaseFolder, backupName, usual, kPathBufferSize, run->IsLeadByte) ||
        !ChooseKeptName(*run->Kept, usual, kept)) {
      ShowNameMessage(run->Window, kTextPathTooLong, work->header.targetName);
      return false;
    }
    steps.push_back(StepOf(*run, JournalStep::Move, work->target, kept));
  }
  steps.push_back(StepOf(*run, JournalStep::Create, work->target));
  if (!NoteStepsOrTell(run, steps)) {
    return false;
  }
  if (kept[0] != '\0' && !RenameFile(work->target, kept)) {
    ShowWarningOk(run->Window, kTextCannotOpenFile, work->target);
    return false;
  }
  return true;
}

int RestorePlannedWork(RestoreRun* run, RecordWork& work, const RecordPlan& plan) {
  std::snprintf(work.sourceName, kSourceNameSize, "%s", plan.sourceName.c_str());
  work.sourceChosen = plan.sourceChosen;
  if (!ComposeSettledPaths(run, &work) || (work.hasSource && !KeepSource(run, &work)) ||
      !ClearTargetPlace(run, &work)) {
    return kFailed;
  }
  const StreamFile target = RebuildTarget(run, &work);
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
  DrawRestoredLine(run, work.header.targetName);
  return kRestored;
}

}  // namespace

bool AnyProductFileThere(RestoreRun* run, const std::vector<RecordRef>& refs,
                         std::vector<std::string>* sourceNames) {
  sourceNames->clear();
  bool there = false;
  RecordWork work;
  for (const RecordRef& ref : refs) {
    if (!PeekRecordWork(run, ref, &work) || work.kind == RecordKind::MakeFolder) {
      continue;
    }
    char path[kPathBufferSize];
    FileStatus status;
    const bool reads = work.kind == RecordKind::RetireFile || work.hasSource;
    if (reads) {
      sourceNames->push_back(work.header.sourceName);
      there = there || (JoinPath(run->BaseFolder, work.header.sourceName, path, kPathBufferSize,
                                 run->IsLeadByte) &&
                        StatFile(path, &status));
    }
    if (work.kind == RecordKind::Rebuild) {
      there = there || (JoinPath(run->BaseFolder, work.header.targetName, path, kPathBufferSize,
                                 run->IsLeadByte) &&
                        StatFile(path, &status) && status.size == work.header.newSize &&
                        TimesMatch(work.header.newTime, status.modifiedTime));
    }
  }
  return there || sourceNames->empty();
}

FirstPass CheckRecordFirst(RestoreRun* run, const std::vector<RecordRef>& refs, std::size_t at,
                           RecordPlan* plan) {
  RecordWork work;
  plan->baseFolder = run->BaseFolder;
  if (!ReadRecordWork(run, refs[at], &work, &plan->shownName)) {
    return FirstPass::Failed;
  }
  switch (work.kind) {
    case RecordKind::MakeFolder:
      if (CheckFolderRecord(run, work.record) != kRestored) {
        return FirstPass::Failed;
      }
      PlanFolders(run, work.header.targetName);
      return FirstPass::Ready;
    case RecordKind::RemoveFolder: {
      char path[kPathBufferSize];
      if (!FolderRecordPath(run, work.record, path)) {
        return FirstPass::Failed;
      }
      PlanPath(run->Kept, path);
      return IsFolderPath(path) ? FirstPass::Ready : FirstPass::Done;
    }
    case RecordKind::RetireFile: {
      bool gone = false;
      if (CheckRetireRecord(run, work.row, work.record, &gone) != kRestored) {
        return FirstPass::Failed;
      }
      char path[kPathBufferSize];
      if (!gone && JoinPath(run->BaseFolder, work.header.sourceName, path, kPathBufferSize,
                            run->IsLeadByte)) {
        Foresee(run->Kept, {path, false, 0, 0, 0});
        PlanPath(run->Kept, path);
      }
      return gone ? FirstPass::Done : FirstPass::Ready;
    }
    case RecordKind::Rebuild:
      break;
  }
  return CheckRebuildFirst(run, refs, at, work, plan);
}

int RestorePlannedRecord(RestoreRun* run, RecordRef ref, const RecordPlan& plan) {
  std::snprintf(run->BaseFolder, kBaseFolderSize, "%s", plan.baseFolder.c_str());
  RecordWork work;
  std::string shownName;
  if (!ReadRecordWork(run, ref, &work, &shownName)) {
    return kFailed;
  }
  // A folder the release drops goes once the run has committed: the files retired from
  // it stay beside their names until then, and a removal needs no taking back.
  if (work.kind == RecordKind::RemoveFolder) {
    char path[kPathBufferSize];
    if (!FolderRecordPath(run, work.record, path)) {
      return kFailed;
    }
    run->Kept->foldersToRemove.emplace_back(path);
    return kRestored;
  }
  if (work.kind != RecordKind::Rebuild) {
    return RestoreFolderOrRetire(run, work);
  }
  return RestorePlannedWork(run, work, plan);
}
