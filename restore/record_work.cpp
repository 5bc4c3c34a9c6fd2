#include "restore/record_work.h"

#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"
#include "package/names.h"
#include "package/package_check.h"
#include "restore/paths.h"
#include "restore/record_refusals.h"
#include "restore/source_location.h"
#include "ui/texts.h"

namespace {

constexpr int kLineHeight = 20;

void ShowBrokenRecord(WindowHandle window, RecordProblem problem) {
  char text[256];
  std::snprintf(text, sizeof text, kTextBrokenRecord, RecordProblemText(problem));
  ShowWarningOk(window, text, kTextBrokenRecordCaption);
}

// Refuses a name that would leave the product folder or that Windows cannot hold.
bool NameUsable(const RestoreRun* run, const char* name, bool tell) {
  if (IsUsableName(run, name)) {
    return true;
  }
  if (tell) {
    ShowUnsafeName(run, run->Window, name);
  }
  return false;
}

bool ReadFixed(RestoreRun* run, std::int32_t row, RecordWork* work, std::string* shownName,
               bool tell) {
  const std::int32_t offset = run->RecordTable.offsets[row];
  const RecordCheck check = CheckRecord(run->PackageBytes, run->PackageSize, offset);
  if (check.problem != RecordProblem::None) {
    if (tell) {
      ShowBrokenRecord(run->Window, check.problem);
    }
    return false;
  }
  ReadRecordHeader(run->PackageBytes, run->PackageSize, offset, &work->header);
  *shownName = work->header.targetName;
  work->kind = RecordKind::Rebuild;
  work->ops = run->PackageBytes + offset + kRecordHeaderSize;
  work->isExtended = false;
  work->row = row;
  if (run->Checksums != nullptr) {
    work->sums = {run->Checksums->sourceCrc[row], run->Checksums->targetCrc[row], work->ops,
                  work->header.opStreamLength,    work->header.newSize,           false};
    work->expected = &work->sums;
  }
  return true;
}

// An extended record, from the package checked whole before the run. With a checksum
// table, its row follows the fixed package's rows.
bool ReadExtended(RestoreRun* run, std::int32_t row, RecordWork* work, std::string* shownName,
                  bool tell) {
  const ExtendedProblem problem = ReadExtendedEntry(run->ExtendedBytes, run->ExtendedSize,
                                                    run->ExtendedRecords, row, &work->record);
  if (problem != ExtendedProblem::None) {
    if (tell) {
      ShowBrokenExtended(run->Window, problem);
    }
    return false;
  }
  work->header = work->record.header;
  work->ops = nullptr;
  work->isExtended = true;
  work->row = row;
  switch (work->record.kind) {
    case ExtendedKind::MakeFolder:
      work->kind = RecordKind::MakeFolder;
      *shownName = work->header.targetName;
      return true;
    case ExtendedKind::RetireFile:
      work->kind = RecordKind::RetireFile;
      *shownName = work->header.sourceName;
      return true;
    case ExtendedKind::RemoveFolder:
      work->kind = RecordKind::RemoveFolder;
      *shownName = work->header.targetName;
      return true;
    case ExtendedKind::Rebuild:
      break;
  }
  work->kind = RecordKind::Rebuild;
  *shownName = work->header.targetName;
  if (run->Checksums != nullptr) {
    const auto at = static_cast<std::size_t>(row);
    work->sums = {run->Checksums->extendedSourceCrc[at],
                  run->Checksums->extendedTargetCrc[at],
                  nullptr,
                  0,
                  work->header.newSize,
                  false,
                  &work->record,
                  run->Extended};
    work->expected = &work->sums;
  }
  return true;
}

bool Read(RestoreRun* run, RecordRef ref, RecordWork* work, std::string* shownName, bool tell) {
  *work = RecordWork{};
  shownName->clear();
  if (!(ref.extended ? ReadExtended(run, ref.row, work, shownName, tell)
                     : ReadFixed(run, ref.row, work, shownName, tell))) {
    return false;
  }
  // A folder or a retire record checks its one name itself, with its own boxes.
  if (work->kind != RecordKind::Rebuild) {
    return true;
  }
  work->hasSource = HasSource(work->header);
  if (!NameUsable(run, work->header.targetName, tell) ||
      (work->hasSource && !NameUsable(run, work->header.sourceName, tell))) {
    return false;
  }
  std::memcpy(work->sourceName, work->header.sourceName, std::strlen(work->header.sourceName) + 1);
  return true;
}

}  // namespace

bool ReadRecordWork(RestoreRun* run, RecordRef ref, RecordWork* work, std::string* shownName) {
  return Read(run, ref, work, shownName, true);
}

bool PeekRecordWork(RestoreRun* run, RecordRef ref, RecordWork* work) {
  std::string shownName;
  return Read(run, ref, work, &shownName, false);
}

bool ComposeSettledPaths(RestoreRun* run, RecordWork* work) {
  if (!JoinPath(run->BaseFolder, work->header.targetName, work->target, kPathBufferSize,
                run->IsLeadByte)) {
    ShowNameMessage(run->Window, kTextPathTooLong, work->header.targetName);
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
    ShowNameMessage(run->Window, kTextPathTooLong, work->sourceName);
    return false;
  }
  work->targetIsBackup = SamePath(work->target, work->backup);
  return true;
}

bool ComposePaths(RestoreRun* run, RecordWork* work, bool* cancelled) {
  if (!work->hasSource) {
    if (work->expected != nullptr) {
      TargetIsExpectedWithoutSource(work->expected);
    }
    return ComposeSettledPaths(run, work);
  }
  if (!LocateSource(run, work->sourceName, work->header.sourceSize, work->header.sourceTime,
                    work->expected, &work->sourceChosen)) {
    if (cancelled != nullptr) {
      *cancelled = true;
    }
    return false;
  }
  return ComposeSettledPaths(run, work);
}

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
      !FileCrc32(targetPath, header.newSize, &crc, {run->Window, header.targetName}) ||
      crc != work.expected->target) {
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
      status.size == header.sourceSize &&
      FileCrc32(backupPath, header.sourceSize, &crc, {run->Window, backupName}) &&
      crc == work.expected->source) {
    ClearFileAttributes(backupPath);
    RemoveFile(backupPath);
  }
  return true;
}

void DrawRestoredLine(RestoreRun* run, const char* targetName) {
  char text[kNameFieldSize + 64];
  const int length = std::snprintf(text, sizeof text, kTextRestored, targetName);
  DrawTextLine(run->Window, 0, kLineHeight * run->RestoredLineCount, text,
               length < static_cast<int>(sizeof text) ? length : static_cast<int>(sizeof text) - 1);
  run->RestoredLineCount += 1;
}
