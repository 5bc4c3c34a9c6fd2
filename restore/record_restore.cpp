#include "restore/record_restore.h"

#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"
#include "package/apply_delta.h"
#include "package/checksum_table.h"
#include "package/package_check.h"
#include "package/package_format.h"
#include "restore/paths.h"
#include "restore/restore_state.h"
#include "restore/source_location.h"
#include "ui/texts.h"

namespace {

constexpr int kRestored = 0;
constexpr int kFailed = 1;
constexpr int kLineHeight = 20;

void ShowBrokenRecord(WindowHandle window, RecordProblem problem) {
  char text[256];
  std::snprintf(text, sizeof text, kTextBrokenRecord, RecordProblemText(problem));
  ShowWarningOk(window, text, kTextBrokenRecordCaption);
}

void ShowNameMessage(WindowHandle window, const char* format, const char* name) {
  char text[kPathBufferSize + 128];
  std::snprintf(text, sizeof text, format, name);
  ShowWarningOk(window, text, kTextBrokenRecordCaption);
}

// The three paths of a record, composed before the disk changes.
struct RecordPaths {
  char target[kPathBufferSize];
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  const char* sourceName;  // the current source name, for the caption of a message
};

// Takes back what a failed record did, so that the product keeps its file: a target the
// record created or truncated goes (it is partial, or stands where the source must go
// back), and a source that was set aside returns to its own name. Only when that fails
// does the source stay under its backup name, and the user is told where it is.
void PutSourceBack(WindowHandle window, const RecordPaths& paths, bool targetCreated) {
  if (targetCreated) {
    ClearFileAttributes(paths.target);
    RemoveFile(paths.target);
  }
  if (RenameFile(paths.backup, paths.source)) {
    return;
  }
  char text[kPathBufferSize + 128];
  std::snprintf(text, sizeof text, kTextSourceLeftAtBackup, paths.backup);
  ShowWarningOk(window, text, paths.sourceName);
}

void DrawProgressLine(RestoreRun* run, WindowHandle window, const char* targetName) {
  char text[kNameFieldSize + 64];
  const int length = std::snprintf(text, sizeof text, kTextRestored, targetName);
  DrawTextLine(window, 0, kLineHeight * run->RestoredLineCount, text,
               length < static_cast<int>(sizeof text) ? length : static_cast<int>(sizeof text) - 1);
  run->RestoredLineCount += 1;
}

// Where the source of a record stands once it has been settled.
struct SourceSetAside {
  unsigned char* image;  // its bytes, or null when the record failed
  bool moved;            // it was moved to the backup name, and must go back on a failure
};

// Sets the settled source aside under its backup name and reads it back. On a failure
// the source stands under its own name again, or under its backup name when it could
// not be put back (the user is then told where).
SourceSetAside TakeSource(WindowHandle window, const RecordPaths& paths, std::int32_t sourceSize) {
  // A source whose own name already is its backup name (a backup left by an earlier
  // run, chosen in the dialog) is used in place: deleting "the old backup" would
  // delete the source itself.
  bool moved = false;
  if (!SamePath(paths.source, paths.backup)) {
    // A read-only leftover would survive the delete and then be read in place of the
    // source; clearing its attributes first lets the delete take it.
    ClearFileAttributes(paths.backup);
    RemoveFile(paths.backup);
    moved = RenameFile(paths.source, paths.backup);
    FileStatus status;
    if (!moved && StatFile(paths.backup, &status)) {
      // Something that could not be deleted still stands there: never rebuild from it.
      ShowWarningOk(window, paths.backup, kTextFileOpenError);
      return {nullptr, false};
    }
  }
  unsigned char* image = ReadWholeFile(window, paths.backup, sourceSize);
  if (image == nullptr && moved) {
    PutSourceBack(window, paths, false);
    moved = false;
  }
  return {image, moved};
}

// With a checksum table, a record whose work is done already (a second run of the same
// patch): its target stands with the new size, time and bytes, and its source is gone or
// is that very file. It counts as restored without a question. A backup left beside it
// by a run killed before its delete goes too, once its bytes show it is the consumed
// source; nothing else on the disk is touched.
bool AlreadyRestored(const RestoreRun* run, const RecordHeader& header, std::int32_t row,
                     const char* targetPath) {
  if (run->Checksums == nullptr) {
    return false;
  }
  FileStatus status;
  std::uint32_t crc = 0;
  if (!StatFile(targetPath, &status) || status.size != header.newSize ||
      !TimesMatch(header.newTime, status.modifiedTime) ||
      !FileCrc32(targetPath, header.newSize, &crc) || crc != run->Checksums->targetCrc[row]) {
    return false;
  }
  if (!HasSource(header)) {
    return true;
  }
  char sourcePath[kPathBufferSize];
  if (!JoinPath(run->BaseFolder, header.sourceName, sourcePath, kPathBufferSize)) {
    return false;
  }
  if (!SamePath(sourcePath, targetPath) && StatFile(sourcePath, &status)) {
    return false;
  }
  char backupName[kSourceNameSize];
  char backupPath[kPathBufferSize];
  if (MakeBackupName(header.sourceName, backupName, kSourceNameSize) &&
      JoinPath(run->BaseFolder, backupName, backupPath, kPathBufferSize) &&
      !SamePath(backupPath, targetPath) && StatFile(backupPath, &status) &&
      status.size == header.sourceSize &&
      IsExpectedVersion(backupPath, header.sourceSize, &run->Checksums->sourceCrc[row])) {
    ClearFileAttributes(backupPath);
    RemoveFile(backupPath);
  }
  return true;
}

}  // namespace

int RestoreRecord(RestoreRun* run, WindowHandle window, std::int32_t row) {
  const std::int32_t offset = run->RecordTable.offsets[row];
  // A malformed record fails here, before any file is looked at.
  const RecordCheck check = CheckRecord(run->PackageBytes, run->PackageSize, offset);
  if (check.problem != RecordProblem::None) {
    ShowBrokenRecord(window, check.problem);
    return kFailed;
  }
  RecordHeader header;
  ReadRecordHeader(run->PackageBytes, run->PackageSize, offset, &header);
  const bool hasSource = HasSource(header);
  if (!IsSafeRelativeName(header.targetName)) {
    ShowNameMessage(window, kTextUnsafeName, header.targetName);
    return kFailed;
  }
  if (hasSource && !IsSafeRelativeName(header.sourceName)) {
    ShowNameMessage(window, kTextUnsafeName, header.sourceName);
    return kFailed;
  }

  char currentSource[kSourceNameSize];
  std::memcpy(currentSource, header.sourceName, std::strlen(header.sourceName) + 1);
  RecordPaths paths;
  paths.sourceName = currentSource;
  unsigned char* sourceImage = nullptr;
  bool moved = false;

  if (run->Checksums != nullptr &&
      JoinPath(run->BaseFolder, header.targetName, paths.target, kPathBufferSize) &&
      AlreadyRestored(run, header, row, paths.target)) {
    DrawProgressLine(run, window, header.targetName);
    return kRestored;
  }
  const std::uint32_t* sourceCrc =
      run->Checksums != nullptr ? &run->Checksums->sourceCrc[row] : nullptr;

  if (!hasSource) {
    sourceImage = AllocateBlock(kSourceImageMargin);
    if (sourceImage == nullptr) {
      return kFailed;
    }
    std::memset(sourceImage, 0, kSourceImageMargin);
    if (!JoinPath(run->BaseFolder, header.targetName, paths.target, kPathBufferSize)) {
      ReleaseBlock(sourceImage);
      ShowNameMessage(window, kTextPathTooLong, header.targetName);
      return kFailed;
    }
  } else {
    bool chosen = false;
    if (!LocateSource(run, window, currentSource, header.sourceSize, header.sourceTime, sourceCrc,
                      &chosen)) {
      return kFailed;
    }
    const NameKind sourceKind = chosen ? NameKind::Platform : NameKind::Package;
    // All three paths are composed before the disk changes, so one that cannot be
    // composed fails the record with the folder as it was.
    char backupName[kSourceNameSize];
    if (!JoinPath(run->BaseFolder, header.targetName, paths.target, kPathBufferSize) ||
        !JoinPath(run->BaseFolder, currentSource, paths.source, kPathBufferSize, sourceKind) ||
        !MakeBackupName(currentSource, backupName, kSourceNameSize, sourceKind) ||
        !JoinPath(run->BaseFolder, backupName, paths.backup, kPathBufferSize, sourceKind)) {
      ShowNameMessage(window, kTextPathTooLong, currentSource);
      return kFailed;
    }
    const SourceSetAside taken = TakeSource(window, paths, header.sourceSize);
    if (taken.image == nullptr) {
      return kFailed;
    }
    sourceImage = taken.image;
    moved = taken.moved;
  }

  unsigned char* targetImage =
      AllocateBlock(static_cast<std::int64_t>(header.newSize) + kTargetMargin);
  if (targetImage == nullptr) {
    ShowWarningOk(window, kTextMemoryArea, kTextMemoryError);
    ReleaseBlock(sourceImage);
    if (moved) {
      PutSourceBack(window, paths, false);
    }
    return kFailed;
  }
  const SourceImage source{sourceImage, SourceImageCapacity(header)};
  const TargetImage target{targetImage, header.newSize};
  ApplyDelta(run->PackageBytes + offset + kRecordHeaderSize, header.opStreamLength, source, target);

  // The rebuilt bytes must be the new file before any of them reaches the disk.
  if (run->Checksums != nullptr &&
      Crc32(0, targetImage, header.newSize) != run->Checksums->targetCrc[row]) {
    ShowWarningOk(window, kTextTargetDiffers, kTextBrokenRecordCaption);
    ReleaseBlock(sourceImage);
    ReleaseBlock(targetImage);
    if (moved) {
      PutSourceBack(window, paths, false);
    }
    return kFailed;
  }

  bool created = false;
  const bool written = WriteWholeFile(window, paths.target, targetImage, header.newSize, &created);
  ReleaseBlock(sourceImage);
  ReleaseBlock(targetImage);
  if (!written) {
    if (moved) {
      PutSourceBack(window, paths, created);
    } else if (created) {
      RemoveFile(paths.target);
    }
    return kFailed;
  }
  DrawProgressLine(run, window, header.targetName);
  SetFileTimes(paths.target, header.newTime, header.newTime);
  // The backup is the consumed source; it goes last, and never when it is the very
  // file just written. Until the target's bytes and time are on the disk it is the
  // only whole copy: a target that cannot be flushed fails the record, which then
  // puts the source back.
  if (hasSource && !SamePath(paths.target, paths.backup)) {
    if (!FlushFile(paths.target)) {
      if (moved) {
        PutSourceBack(window, paths, true);
      } else {
        RemoveFile(paths.target);
      }
      return kFailed;
    }
    ClearFileAttributes(paths.backup);
    RemoveFile(paths.backup);
  }
  return kRestored;
}
