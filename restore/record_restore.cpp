#include "restore/record_restore.h"

#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"
#include "package/apply_delta.h"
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

// Paths are compared as Windows does for the letters that matter here: one file
// under two spellings must never be read as two.
bool SamePath(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a;
    char y = *b;
    if (x >= 'A' && x <= 'Z') {
      x = static_cast<char>(x - 'A' + 'a');
    }
    if (y >= 'A' && y <= 'Z') {
      y = static_cast<char>(y - 'A' + 'a');
    }
    if (x != y) {
      return false;
    }
  }
  return *a == *b;
}

void DrawProgressLine(WindowHandle window, const char* targetName) {
  char text[kNameFieldSize + 64];
  const int length = std::snprintf(text, sizeof text, kTextRestored, targetName);
  DrawTextLine(window, 0, kLineHeight * RestoredLineCount, text,
               length < static_cast<int>(sizeof text) ? length : static_cast<int>(sizeof text) - 1);
  RestoredLineCount += 1;
}

// Sets the settled source aside under its backup name and reads it back. Null when the
// record fails; the source then stands under its backup name, or under its own when
// it could not be moved.
unsigned char* TakeSource(WindowHandle window, const char* sourcePath, const char* backupPath,
                          std::int32_t sourceSize) {
  // A source whose own name already is its backup name (a backup left by an earlier
  // run, chosen in the dialog) is used in place: deleting "the old backup" would
  // delete the source itself.
  if (!SamePath(sourcePath, backupPath)) {
    // A read-only leftover would survive the delete and then be read in place of the
    // source; clearing its attributes first lets the delete take it.
    ClearFileAttributes(backupPath);
    UnlinkFile(backupPath);
    if (!RenameFile(sourcePath, backupPath)) {
      FileStatus status;
      if (StatFile(backupPath, &status) == 0) {
        // Something that could not be deleted still stands there: never rebuild from it.
        ShowWarningOk(window, backupPath, kTextFileOpenError);
        return nullptr;
      }
    }
  }
  return ReadWholeFile(window, backupPath, sourceSize);
}

}  // namespace

int RestoreRecord(WindowHandle window, std::int32_t row) {
  const std::int32_t offset = PackageRecords.offsets[row];
  // A malformed record fails here, before any file is looked at.
  const RecordCheck check = CheckRecord(PackageBytes, PackageSize, offset);
  if (check.problem != RecordProblem::None) {
    ShowBrokenRecord(window, check.problem);
    return kFailed;
  }
  RecordHeader header;
  ReadRecordHeader(PackageBytes, PackageSize, offset, &header);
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
  char targetPath[kPathBufferSize];
  char sourcePath[kPathBufferSize];
  char backupPath[kPathBufferSize];
  unsigned char* sourceImage = nullptr;

  if (!hasSource) {
    sourceImage = AllocateBlock(kSourceImageMargin);
    if (sourceImage == nullptr) {
      return kFailed;
    }
    std::memset(sourceImage, 0, kSourceImageMargin);
    if (!JoinPath(BaseFolder, header.targetName, targetPath, kPathBufferSize)) {
      ReleaseBlock(sourceImage);
      ShowNameMessage(window, kTextPathTooLong, header.targetName);
      return kFailed;
    }
  } else {
    bool chosen = false;
    if (!LocateSource(window, currentSource, header.sourceSize, header.sourceTime, &chosen)) {
      return kFailed;
    }
    const NameKind sourceKind = chosen ? NameKind::Chosen : NameKind::Package;
    // All three paths are composed before the disk changes, so one that cannot be
    // composed fails the record with the folder as it was.
    char backupName[kSourceNameSize];
    if (!JoinPath(BaseFolder, header.targetName, targetPath, kPathBufferSize) ||
        !JoinPath(BaseFolder, currentSource, sourcePath, kPathBufferSize, sourceKind) ||
        !MakeBackupName(currentSource, backupName, kSourceNameSize, sourceKind) ||
        !JoinPath(BaseFolder, backupName, backupPath, kPathBufferSize, sourceKind)) {
      ShowNameMessage(window, kTextPathTooLong, currentSource);
      return kFailed;
    }
    sourceImage = TakeSource(window, sourcePath, backupPath, header.sourceSize);
    if (sourceImage == nullptr) {
      return kFailed;
    }
  }

  unsigned char* targetImage =
      AllocateBlock(static_cast<std::int64_t>(header.newSize) + kTargetMargin);
  if (targetImage == nullptr) {
    ShowWarningOk(window, kTextMemoryArea, kTextMemoryError);
    ReleaseBlock(sourceImage);
    return kFailed;
  }
  const SourceImage source{sourceImage, SourceImageCapacity(header)};
  const TargetImage target{targetImage, header.newSize};
  ApplyDelta(PackageBytes + offset + kRecordHeaderSize, header.opStreamLength, source, target);

  if (WriteWholeFile(window, targetPath, targetImage, header.newSize) == 0) {
    ReleaseBlock(sourceImage);
    ReleaseBlock(targetImage);
    return kFailed;
  }
  DrawProgressLine(window, header.targetName);
  SetFileTimes(targetPath, header.newTime, header.newTime);
  ReleaseBlock(sourceImage);
  ReleaseBlock(targetImage);
  // The backup is the consumed source; it goes last, once the target is safely
  // written, and never when it is the very file just written.
  if (hasSource && !SamePath(targetPath, backupPath)) {
    ClearFileAttributes(backupPath);
    RemoveFile(backupPath);
  }
  return kRestored;
}
