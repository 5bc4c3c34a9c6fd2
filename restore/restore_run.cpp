#include "restore/restore_run.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "fileio/fileio.h"
#include "package/checksum_table.h"
#include "package/extended_package.h"
#include "package/package_format.h"
#include "restore/extended_buffers.h"
#include "restore/record_refusals.h"
#include "restore/record_restore.h"
#include "restore/restore_state.h"
#include "restore/whole_run.h"
#include "ui/texts.h"

namespace {

// Reads the package's checksum table, when there is one, and binds it to the package.
// False when a table is there but does not belong to the package.
bool TakeChecksums(RestoreRun* run, const RunShell& shell) {
  run->Checksums = nullptr;
  if (shell.lockChecksums == nullptr) {
    return true;
  }
  std::int32_t size = 0;
  const std::uint8_t* bytes = shell.lockChecksums(shell.context, &size);
  if (bytes == nullptr) {
    return true;
  }
  if (LoadChecksumTable(bytes, size, run->PackageBytes, run->PackageSize, run->ExtendedBytes,
                        run->ExtendedSize, &run->checksumTable) != TableProblem::None) {
    return false;
  }
  run->Checksums = &run->checksumTable;
  return true;
}

// Takes the extended package, when the patcher carries one, and checks it whole (unless
// the program did already): every record read and its ops run to their end, so that a
// malformed one stops the run before anything is touched instead of halfway through.
// ExtendedProblem::None when there is none.
ExtendedProblem TakeExtended(RestoreRun* run, const RunShell& shell) {
  run->ExtendedBytes = nullptr;
  run->ExtendedSize = 0;
  run->ExtendedRecords = ExtendedTable{};
  if (shell.lockExtended == nullptr) {
    return ExtendedProblem::None;
  }
  std::int32_t size = 0;
  const std::uint8_t* bytes = shell.lockExtended(shell.context, &size);
  if (bytes == nullptr) {
    return ExtendedProblem::None;
  }
  std::int32_t badRecord = 0;
  const ExtendedProblem problem =
      shell.extendedChecked ? ExtendedProblem::None
                            : CheckExtendedPackage(bytes, size, &run->Extended->cursor, &badRecord);
  if (problem != ExtendedProblem::None) {
    return problem;
  }
  ScanExtendedPackage(bytes, size, &run->ExtendedRecords);
  run->ExtendedBytes = bytes;
  run->ExtendedSize = size;
  return ExtendedProblem::None;
}

// Stops a run that cannot start: the package goes back, the user is told, and the window
// closes without the final box.
RunSummary Refuse(WindowHandle window, const RunShell& shell) {
  RunSummary summary = {0, 0, false, true};
  shell.closeMainWindow(shell.context, window, summary);
  return summary;
}

// Asks whether to go on after a failed record; true when the user said No.
bool Interrupts(RestoreRun* run, RunSummary* summary) {
  summary->failed += 1;
  // Only No stops: a prompt that could not be shown lets the run go on.
  if (AskWarningYesNo(run->Window, kTextContinue, kTextContinueCaption) == kAnswerNo) {
    run->RunInterrupted = 1;
    return true;
  }
  return false;
}

// Every record in order, the fixed package's and then the extended package's (a rebuild
// may take as its source the target of an earlier record), with the continue prompt
// after a failed one.
void RestoreEveryRecord(RestoreRun* run, RunSummary* summary) {
  bool stopped = false;
  for (std::int32_t row = 0; !stopped && row < run->RecordTable.count; ++row) {
    summary->attempted += 1;
    stopped = RestoreRecordAt(run, {false, row}) == 1 && Interrupts(run, summary);
  }
  for (std::int32_t row = 0; !stopped && row < run->ExtendedRecords.count; ++row) {
    summary->attempted += 1;
    stopped = RestoreRecordAt(run, {true, row}) == 1 && Interrupts(run, summary);
  }
}

}  // namespace

bool GetInitialBaseFolder(WindowHandle window, char* folder) {
  char current[kFolderBufferSize];
  if (!GetCurrentFolder(current, kFolderBufferSize)) {
    folder[0] = '\0';
    ShowWarningOk(window, kTextNoBaseFolder, kTextFolderErrorCaption);
    return false;
  }
  // The separator is appended whatever the folder: at a drive's root the folder
  // already ends in one, and the base folder then ends in two, which the platform accepts.
  const std::size_t length = std::strlen(current);
  std::memcpy(folder, current, length);
  folder[length] = kFolderSeparator;
  folder[length + 1] = '\0';
  return true;
}

RunSummary RunRestore(WindowHandle window, const RunShell& shell, const char* baseFolder) {
  RestoreRun run{};
  std::memcpy(run.BaseFolder, baseFolder, std::strlen(baseFolder) + 1);
  SetRunChoices(&run, shell.isLeadByte, shell.restorePath);
  run.FlushWrites = shell.flushWrites;
  std::int32_t nameSize = 0;
  const std::uint8_t* name =
      shell.lockProductName != nullptr ? shell.lockProductName(shell.context, &nameSize) : nullptr;
  SetProductName(&run, name, nameSize);
  std::int32_t captionSize = 0;
  const std::uint8_t* caption =
      shell.lockCaption != nullptr ? shell.lockCaption(shell.context, &captionSize) : nullptr;
  std::int32_t markSize = 0;
  const bool undo = shell.lockUndoMark != nullptr &&
                    shell.lockUndoMark(shell.context, &markSize) != nullptr && markSize > 0;
  SetCaption(&run, caption, captionSize, undo);
  SetUpSourceDialog(&run, window);
  // The shell's buffers, or the heap's for a shell that keeps none.
  std::unique_ptr<ExtendedBuffers> ownBuffers;
  run.Extended = shell.buffers;
  if (run.Extended == nullptr) {
    ownBuffers.reset(new ExtendedBuffers());
    run.Extended = ownBuffers.get();
  }
  // A shell's buffers may come from a run of another package that stopped inside a block.
  CloseExtendedCursor(&run.Extended->cursor);

  std::int32_t size = 0;
  const std::uint8_t* bytes = shell.lockPackage(shell.context, &size);
  if (bytes == nullptr) {
    size = 0;
  }
  run.PackageBytes = bytes;
  run.PackageSize = size;
  ScanPackage(bytes, size, &run.RecordTable);
  run.RestoredLineCount = 0;
  run.RunInterrupted = 0;
  RunSummary summary = {0, 0, false, false};

  // A malformed extended package would stop halfway, with the product between two
  // versions: nothing starts.
  const ExtendedProblem extended = TakeExtended(&run, shell);
  if (extended != ExtendedProblem::None) {
    shell.releasePackage(shell.context);
    ShowBrokenExtended(window, extended);
    return Refuse(window, shell);
  }
  // A table that does not belong to this package (a cut package, another package's
  // table, a damaged one) would call every right file wrong: nothing starts.
  if (!TakeChecksums(&run, shell)) {
    shell.releasePackage(shell.context);
    ShowWarningOk(window, kTextChecksumsOfAnotherPackage, kTextBrokenRecordCaption);
    return Refuse(window, shell);
  }

  // With its table the package is checked whole first and changes all or nothing.
  if (run.Checksums != nullptr) {
    summary = RunAllOrNothing(&run, baseFolder);
    shell.releasePackage(shell.context);
    shell.closeMainWindow(shell.context, window, summary);
    return summary;
  }

  RestoreEveryRecord(&run, &summary);
  shell.releasePackage(shell.context);
  run.PackageBytes = nullptr;
  run.PackageSize = 0;
  summary.interrupted = run.RunInterrupted == 1;
  ShowWarningOk(window, run.RunInterrupted == 1 ? kTextInterrupted : FinishedText(run),
                run.Caption);
  shell.closeMainWindow(shell.context, window, summary);
  return summary;
}
