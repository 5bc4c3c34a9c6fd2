#include "restore/restore_run.h"

#include <cstdio>
#include <cstring>

#include "package/checksum_table.h"
#include "package/package_format.h"
#include "restore/record_restore.h"
#include "restore/restore_state.h"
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
  if (LoadChecksumTable(bytes, size, run->PackageBytes, run->PackageSize, &run->checksumTable) !=
      TableProblem::None) {
    return false;
  }
  run->Checksums = &run->checksumTable;
  return true;
}

}  // namespace

RunSummary RunRestore(WindowHandle window, const RunShell& shell, const char* baseFolder) {
  RestoreRun run{};
  std::memcpy(run.BaseFolder, baseFolder, std::strlen(baseFolder) + 1);
  SetRunChoices(&run, shell.isLeadByte, shell.restorePath);
  std::int32_t nameSize = 0;
  const std::uint8_t* name =
      shell.lockProductName != nullptr ? shell.lockProductName(shell.context, &nameSize) : nullptr;
  SetProductName(&run, name, nameSize);
  SetUpSourceDialog(&run, window);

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

  // A table that does not belong to this package (a cut package, another package's
  // table, a damaged one) would call every right file wrong: nothing starts.
  if (!TakeChecksums(&run, shell)) {
    shell.releasePackage(shell.context);
    ShowWarningOk(window, kTextChecksumsOfAnotherPackage, kTextBrokenRecordCaption);
    summary.refused = true;
    shell.closeMainWindow(shell.context, window, summary);
    return summary;
  }

  for (std::int32_t row = 0; row < run.RecordTable.count; ++row) {
    summary.attempted += 1;
    if (RestoreRecord(&run, window, row) != 1) {
      continue;
    }
    summary.failed += 1;
    // Only No stops: a prompt that could not be shown lets the run go on.
    if (AskWarningYesNo(window, kTextContinue, kTextContinueCaption) == kAnswerNo) {
      run.RunInterrupted = 1;
      break;
    }
  }

  shell.releasePackage(shell.context);
  run.PackageBytes = nullptr;
  run.PackageSize = 0;
  summary.interrupted = run.RunInterrupted == 1;
  char caption[kProductNameLimit + 32];
  std::snprintf(caption, sizeof caption, kTextFinalCaption, run.ProductName);
  ShowWarningOk(window, run.RunInterrupted == 1 ? kTextInterrupted : kTextFinished, caption);
  shell.closeMainWindow(shell.context, window, summary);
  return summary;
}
