#include "restore/record_restore.h"

#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"
#include "package/apply_delta.h"
#include "package/checksum_table.h"
#include "package/package_check.h"
#include "package/package_format.h"
#include "restore/paths.h"
#include "restore/record_checksums.h"
#include "restore/restore_state.h"
#include "restore/source_location.h"
#include "restore/streamed_restore.h"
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

void ShowUnsafeName(const RestoreRun* run, WindowHandle window, const char* name) {
  char text[kPathBufferSize + kProductNameLimit + 128];
  std::snprintf(text, sizeof text, kTextUnsafeName, run->ProductName, name);
  ShowWarningOk(window, text, kTextBrokenRecordCaption);
}

// The three paths of a record, composed before the disk changes.
struct RecordPaths {
  char target[kPathBufferSize];
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  const char* sourceName;  // the current source name, for the caption of a message
};

// Removes a target the failed record created or truncated, but never when it is the
// file the source was read from: whatever stands there then is all that is left of it.
void TakeBackTarget(const RecordPaths& paths) {
  if (SamePath(paths.target, paths.backup)) {
    return;
  }
  ClearFileAttributes(paths.target);
  RemoveFile(paths.target);
}

// Takes back what a failed record did, so that the product keeps its file: a target the
// record created or truncated goes (it is partial, or stands where the source must go
// back), and a source that was set aside returns to its own name. Only when that fails
// does the source stay under its backup name, and the user is told where it is.
void PutSourceBack(WindowHandle window, const RecordPaths& paths, bool targetCreated) {
  if (targetCreated) {
    TakeBackTarget(paths);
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

// Sets the settled source aside under its backup name. False when something that
// cannot be deleted stands at the backup name: the record then fails with the source
// where it was, and nothing is ever rebuilt from that other file. *moved tells whether
// the source was moved, and so must go back if the record fails; a source that already
// carries its backup name (a backup left by an earlier run, chosen in the dialog) is
// used in place, since deleting "the old backup" would delete the source itself.
bool SetSourceAside(WindowHandle window, const RecordPaths& paths, bool* moved) {
  *moved = false;
  if (SamePath(paths.source, paths.backup)) {
    return true;
  }
  // A read-only leftover would survive the delete and then be read in place of the
  // source; clearing its attributes first lets the delete take it.
  ClearFileAttributes(paths.backup);
  RemoveFile(paths.backup);
  *moved = RenameFile(paths.source, paths.backup);
  FileStatus status;
  if (!*moved && StatFile(paths.backup, &status)) {
    ShowWarningOk(window, paths.backup, kTextFileOpenError);
    return false;
  }
  // A move that did not happen leaves nothing at the backup name: the read of it fails
  // with its message, and the source stays where it is.
  return true;
}

// Rebuilds the target in the two memory images, as the Windows program always did. False
// (and nothing touched) when the images cannot be had: the record then streams. When
// they can, *written tells whether the target was written whole.
bool RebuildInImages(WindowHandle window, const RecordHeader& header, const std::uint8_t* ops,
                     const RecordPaths& paths, bool hasSource, bool* written, bool* created) {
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
  *written = false;
  *created = false;
  bool read = true;
  if (hasSource) {
    read = ReadWholeFileInto(window, paths.backup, header.sourceSize, sourceImage);
  } else {
    std::memset(sourceImage, 0, static_cast<std::size_t>(capacity));
  }
  if (read) {
    ApplyDelta(ops, header.opStreamLength, {sourceImage, capacity}, {targetImage, header.newSize});
    *written = WriteWholeFile(window, paths.target, targetImage, header.newSize, created);
  }
  ReleaseBlock(sourceImage);
  ReleaseBlock(targetImage);
  return true;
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
      status.size == header.sourceSize && FileCrc32(backupPath, header.sourceSize, &crc) &&
      crc == run->Checksums->sourceCrc[row]) {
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
    ShowUnsafeName(run, window, header.targetName);
    return kFailed;
  }
  if (hasSource && !IsSafeRelativeName(header.sourceName)) {
    ShowUnsafeName(run, window, header.sourceName);
    return kFailed;
  }

  char currentSource[kSourceNameSize];
  std::memcpy(currentSource, header.sourceName, std::strlen(header.sourceName) + 1);
  RecordPaths paths{};
  paths.sourceName = currentSource;
  const std::uint8_t* ops = run->PackageBytes + offset + kRecordHeaderSize;

  if (run->Checksums != nullptr &&
      JoinPath(run->BaseFolder, header.targetName, paths.target, kPathBufferSize) &&
      AlreadyRestored(run, header, row, paths.target)) {
    DrawProgressLine(run, window, header.targetName);
    return kRestored;
  }
  RecordChecksums sums{};
  RecordChecksums* expected = nullptr;
  if (run->Checksums != nullptr) {
    sums = {run->Checksums->sourceCrc[row],
            run->Checksums->targetCrc[row],
            ops,
            header.opStreamLength,
            header.newSize,
            false};
    expected = &sums;
  }

  if (!hasSource) {
    if (!JoinPath(run->BaseFolder, header.targetName, paths.target, kPathBufferSize)) {
      ShowNameMessage(window, kTextPathTooLong, header.targetName);
      return kFailed;
    }
    if (expected != nullptr) {
      TargetIsExpectedWithoutSource(expected);
    }
  } else {
    bool chosen = false;
    if (!LocateSource(run, window, currentSource, header.sourceSize, header.sourceTime, expected,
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
  }
  // With a checksum table the target the record will make is known before the disk
  // changes: bytes that would not be the new file are never written.
  if (expected != nullptr && !expected->targetFits) {
    ShowWarningOk(window, kTextTargetDiffers, kTextBrokenRecordCaption);
    return kFailed;
  }
  bool moved = false;
  if (hasSource && !SetSourceAside(window, paths, &moved)) {
    return kFailed;
  }

  bool written = false;
  bool created = false;
  // A target that is the very file its source is read from cannot be streamed: its
  // truncation would take the bytes still to be read. It is rebuilt in memory, or not
  // at all.
  const bool targetIsSource = hasSource && SamePath(paths.target, paths.backup);
  if (targetIsSource || ImagesFirst()) {
    if (!RebuildInImages(window, header, ops, paths, hasSource, &written, &created)) {
      if (targetIsSource) {
        ShowWarningOk(window, kTextMemoryArea, kTextMemoryError);
      } else {
        written = StreamTarget(window, hasSource ? paths.backup : nullptr, header.sourceSize, ops,
                               header.opStreamLength, header.newSize, paths.target, &created);
      }
    }
  } else {
    written = StreamTarget(window, hasSource ? paths.backup : nullptr, header.sourceSize, ops,
                           header.opStreamLength, header.newSize, paths.target, &created);
  }
  if (!written) {
    if (moved) {
      PutSourceBack(window, paths, created);
    } else if (created) {
      TakeBackTarget(paths);
    }
    return kFailed;
  }
  if (hasSource) {
    KeepPermissions(paths.backup, paths.target);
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
        TakeBackTarget(paths);
      }
      return kFailed;
    }
    ClearFileAttributes(paths.backup);
    RemoveFile(paths.backup);
  }
  return kRestored;
}
