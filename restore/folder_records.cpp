#include "restore/folder_records.h"

#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"
#include "package/names.h"
#include "restore/kept_files.h"
#include "restore/paths.h"
#include "restore/record_checksums.h"
#include "restore/record_refusals.h"
#include "ui/texts.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;

bool MakeOneFolder(RestoreRun* run, const char* path) {
  FileStatus status;
  // A folder this run makes is written down first, so that a take-back removes it.
  if (run->Kept != nullptr && !StatFile(path, &status) &&
      !NoteStepsOrTell(run, {StepOf(*run, JournalStep::Folder, path)})) {
    return false;
  }
  if (MakeFolder(path)) {
    return true;
  }
  char text[kPathBufferSize + 128];
  std::snprintf(text, sizeof text, kTextCannotMakeFolder, path);
  ShowWarningOk(run->Window, text, kTextFolderErrorCaption);
  return false;
}

// What stands at a file to retire, once its size and time matched.
enum class Contents { Unreadable, Other, Expected };

// Whether the file can be read as one (a folder cannot) and, with the table's CRC-32
// (null without a table), holds the expected bytes.
Contents ContentsOf(const char* path, std::int32_t size, const std::uint32_t* expected,
                    CheckShown shown) {
  if (expected == nullptr) {
    const StreamFile file = OpenStreamSource(path);
    if (file == kNoStream) {
      return Contents::Unreadable;
    }
    CloseStream(file);
    return Contents::Expected;
  }
  std::uint32_t crc = 0;
  if (!FileCrc32(path, size, &crc, shown)) {
    return Contents::Unreadable;
  }
  return crc == *expected ? Contents::Expected : Contents::Other;
}

// A file retired by an earlier run: with the table, a backup left beside it by a run
// killed before its delete goes too, once its bytes show it is the retired file.
void ClearLeftBackup(const char* path, const char* backup, std::int32_t size,
                     const std::uint32_t* expected) {
  FileStatus status;
  std::uint32_t crc = 0;
  if (expected != nullptr && !SamePath(path, backup) && StatFile(backup, &status) &&
      status.size == size && FileCrc32(backup, size, &crc) && crc == *expected) {
    ClearFileAttributes(backup);
    RemoveFile(backup);
  }
}

}  // namespace

int CheckFolderRecord(RestoreRun* run, const ExtendedRecord& record) {
  const char* name = record.header.targetName;
  if (!IsUsableName(run, name)) {
    ShowUnsafeName(run, run->Window, name);
    return kFailed;
  }
  char path[kPathBufferSize];
  if (!JoinPath(run->BaseFolder, name, path, kPathBufferSize, run->IsLeadByte)) {
    ShowNameMessage(run->Window, kTextPathTooLong, name);
    return kFailed;
  }
  return kDone;
}

int MakeFolderRecord(RestoreRun* run, const ExtendedRecord& record) {
  if (CheckFolderRecord(run, record) != kDone) {
    return kFailed;
  }
  const char* name = record.header.targetName;
  char path[kPathBufferSize];
  JoinPath(run->BaseFolder, name, path, kPathBufferSize, run->IsLeadByte);
  // The folders of the name first, each where a separator ends it (read by characters,
  // so that no second byte is taken for one).
  const std::size_t length = std::strlen(name);
  char part[kNameFieldSize];
  char partPath[kPathBufferSize];
  bool afterSeparator = true;
  for (std::size_t at = 0; at < length;) {
    const std::size_t size = NameCharLength(name + at, run->IsLeadByte);
    const bool separator =
        size == 1 && IsSeparator(NameSeparators::Package, static_cast<unsigned char>(name[at]));
    if (separator && !afterSeparator) {
      std::memcpy(part, name, at);
      part[at] = '\0';
      // A part of a name whose whole path fits fits too.
      JoinPath(run->BaseFolder, part, partPath, kPathBufferSize, run->IsLeadByte);
      if (!MakeOneFolder(run, partPath)) {
        return kFailed;
      }
    }
    afterSeparator = separator;
    at += size;
  }
  return MakeOneFolder(run, path) ? kDone : kFailed;
}

namespace {

// The retire record's paths: the file and its usual backup name. False (told) when they
// do not fit.
bool RetirePaths(RestoreRun* run, const char* name, char* path, char* backup) {
  char backupName[kSourceNameSize];
  if (!JoinPath(run->BaseFolder, name, path, kPathBufferSize, run->IsLeadByte) ||
      !MakeBackupName(name, backupName, kSourceNameSize, NameSeparators::Package,
                      run->IsLeadByte) ||
      !JoinPath(run->BaseFolder, backupName, backup, kPathBufferSize, run->IsLeadByte)) {
    ShowNameMessage(run->Window, kTextPathTooLong, name);
    return false;
  }
  return true;
}

// A file to retire kept under a backup name of its own until the run ends: a name where
// nothing stands and that no record uses, written down before the move.
int KeepRetiredFile(RestoreRun* run, const char* path, const char* usual) {
  char kept[kPathBufferSize];
  if (!ChooseKeptName(*run->Kept, usual, kept)) {
    ShowNameMessage(run->Window, kTextPathTooLong, path);
    return kFailed;
  }
  if (!NoteStepsOrTell(run, {StepOf(*run, JournalStep::Move, path, kept)})) {
    return kFailed;
  }
  if (!RenameFile(path, kept)) {
    ShowWarningOk(run->Window, path, kTextFileOpenError);
    return kFailed;
  }
  return kDone;
}

}  // namespace

int CheckRetireRecord(RestoreRun* run, std::int32_t row, const ExtendedRecord& record, bool* gone) {
  const WindowHandle window = run->Window;
  const RecordHeader& header = record.header;
  const char* name = header.sourceName;
  *gone = false;
  if (!IsUsableName(run, name)) {
    ShowUnsafeName(run, window, name);
    return kFailed;
  }
  char path[kPathBufferSize];
  char backup[kPathBufferSize];
  if (!RetirePaths(run, name, path, backup)) {
    return kFailed;
  }
  const std::uint32_t* expected =
      run->Checksums != nullptr ? &run->Checksums->extendedSourceCrc[static_cast<std::size_t>(row)]
                                : nullptr;
  FileStatus status;
  if (!StatFile(path, &status)) {
    ClearLeftBackup(path, backup, header.sourceSize, expected);
    *gone = true;
    return kDone;
  }
  // Only the very file the release dropped goes; anything else there is the user's.
  if (status.size != header.sourceSize) {
    ShowWarningOk(window, kTextSourceSizeDiffers, name);
    return kFailed;
  }
  if (!TimesMatch(header.sourceTime, status.modifiedTime)) {
    ShowWarningOk(window, kTextSourceVersionDiffers, name);
    return kFailed;
  }
  switch (ContentsOf(path, header.sourceSize, expected, {window, name})) {
    case Contents::Unreadable:
      ShowWarningOk(window, path, kTextFileOpenError);
      return kFailed;
    case Contents::Other:
      ShowWarningOk(window, kTextSourceVersionDiffers, name);
      return kFailed;
    case Contents::Expected:
      break;
  }
  return kDone;
}

int RetireFileRecord(RestoreRun* run, std::int32_t row, const ExtendedRecord& record) {
  const char* name = record.header.sourceName;
  char path[kPathBufferSize];
  char backup[kPathBufferSize];
  if (run->Kept != nullptr) {
    // Checked in the first pass; a file gone since then has nothing left to retire.
    if (!RetirePaths(run, name, path, backup)) {
      return kFailed;
    }
    FileStatus status;
    return StatFile(path, &status) ? KeepRetiredFile(run, path, backup) : kDone;
  }
  bool gone = false;
  if (CheckRetireRecord(run, row, record, &gone) != kDone) {
    return kFailed;
  }
  if (gone) {
    return kDone;
  }
  RetirePaths(run, name, path, backup);
  // Set aside as a source is, a read-only leftover at the backup name cleared first.
  if (!SamePath(path, backup)) {
    ClearFileAttributes(backup);
    RemoveFile(backup);
    if (!RenameFile(path, backup)) {
      FileStatus taken;
      ShowWarningOk(run->Window, StatFile(backup, &taken) ? backup : path, kTextFileOpenError);
      return kFailed;
    }
  }
  // The record ends well: the backup goes, as a consumed source's does.
  ClearFileAttributes(backup);
  RemoveFile(backup);
  return kDone;
}

bool FolderRecordPath(RestoreRun* run, const ExtendedRecord& record, char* path) {
  return CheckFolderRecord(run, record) == kDone &&
         JoinPath(run->BaseFolder, record.header.targetName, path, kPathBufferSize,
                  run->IsLeadByte);
}

int RemoveFolderRecord(RestoreRun* run, const ExtendedRecord& record) {
  char path[kPathBufferSize];
  if (!FolderRecordPath(run, record, path)) {
    return kFailed;
  }
  if (!IsFolderPath(path)) {
    return kDone;
  }
  RemoveFolder(path);
  if (IsFolderPath(path)) {
    char text[kPathBufferSize + 128];
    std::snprintf(text, sizeof text, kTextFolderKept, path);
    ShowWarningOk(run->Window, text, kTextFolderErrorCaption);
  }
  return kDone;
}

int RestoreFolderOrRetire(RestoreRun* run, const RecordWork& work) {
  switch (work.kind) {
    case RecordKind::MakeFolder:
      return MakeFolderRecord(run, work.record);
    case RecordKind::RemoveFolder:
      return RemoveFolderRecord(run, work.record);
    case RecordKind::RetireFile:
    case RecordKind::Rebuild:
      break;
  }
  return RetireFileRecord(run, work.row, work.record);
}
