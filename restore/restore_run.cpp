#include "restore/restore_run.h"

#include "package/package_format.h"
#include "restore/record_restore.h"
#include "restore/restore_state.h"
#include "ui/texts.h"

namespace {
RunSummary summary = {0, 0, false};
}

RunSummary LastRunSummary() {
  return summary;
}

void RunRestore(WindowHandle window, const RunShell& shell) {
  std::int32_t size = 0;
  const std::uint8_t* bytes = shell.lockPackage(&size);
  if (bytes == nullptr) {
    size = 0;
  }
  PackageBytes = bytes;
  PackageSize = size;
  ScanPackage(bytes, size, &PackageRecords);
  RestoredLineCount = 0;
  RunInterrupted = 0;
  summary = {0, 0, false};

  for (std::int32_t row = 0; row < PackageRecords.count; ++row) {
    summary.attempted += 1;
    if (RestoreRecord(window, row) != 1) {
      continue;
    }
    summary.failed += 1;
    // Only No stops: a prompt that could not be shown lets the run go on.
    if (AskWarningYesNo(window, kTextContinue, kTextContinueCaption) == kAnswerNo) {
      RunInterrupted = 1;
      break;
    }
  }

  shell.releasePackage();
  PackageBytes = nullptr;
  PackageSize = 0;
  summary.interrupted = RunInterrupted == 1;
  ShowWarningOk(window, RunInterrupted == 1 ? kTextInterrupted : kTextFinished, kTextFinalCaption);
  shell.closeMainWindow(window);
}
