#include "restore/restore_run.h"

#include <cstring>

#include "package/package_format.h"
#include "restore/record_restore.h"
#include "restore/restore_state.h"
#include "ui/texts.h"

RunSummary RunRestore(WindowHandle window, const RunShell& shell, const char* baseFolder) {
  RestoreRun run{};
  std::memcpy(run.BaseFolder, baseFolder, std::strlen(baseFolder) + 1);
  SetUpSourceDialog(&run, window);

  std::int32_t size = 0;
  const std::uint8_t* bytes = shell.lockPackage(&size);
  if (bytes == nullptr) {
    size = 0;
  }
  run.PackageBytes = bytes;
  run.PackageSize = size;
  ScanPackage(bytes, size, &run.RecordTable);
  run.RestoredLineCount = 0;
  run.RunInterrupted = 0;
  RunSummary summary = {0, 0, false};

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

  shell.releasePackage();
  run.PackageBytes = nullptr;
  run.PackageSize = 0;
  summary.interrupted = run.RunInterrupted == 1;
  ShowWarningOk(window, run.RunInterrupted == 1 ? kTextInterrupted : kTextFinished,
                kTextFinalCaption);
  shell.closeMainWindow(window);
  return summary;
}
