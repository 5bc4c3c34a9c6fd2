#include "restore/restore_state.h"

#include <cstring>

#include "fileio/fileio.h"
#include "ui/texts.h"

char BaseFolder[kBaseFolderSize];
std::int32_t RestoredLineCount = 0;
std::int32_t RunInterrupted = 0;
SourceDialogRecord SourceDialog;
const std::uint8_t* PackageBytes = nullptr;
std::int32_t PackageSize = 0;
RecordTable PackageRecords;

namespace {
// Never shown: LocateSource points the dialog at its own buffer before each use.
char dialogFileBuffer[kDialogFileBufferSize];
char dialogFileTitle[kDialogFileTitleSize];
}  // namespace

void SetUpSourceDialog(WindowHandle window) {
  SourceDialog = SourceDialogRecord{};
  SourceDialog.structSize = kDialogRecordSize;
  SourceDialog.owner = window;
  SourceDialog.filter = kTextDialogFilter;
  SourceDialog.file = dialogFileBuffer;
  SourceDialog.maxFile = kDialogFileBufferSize;
  SourceDialog.fileTitle = dialogFileTitle;
  SourceDialog.maxFileTitle = kDialogFileTitleSize;
  SourceDialog.title = nullptr;
  SourceDialog.flags = kDialogHideReadOnly;
}

bool SetInitialBaseFolder(WindowHandle window) {
  char folder[kFolderBufferSize];
  if (!GetCurrentFolder(folder, kFolderBufferSize)) {
    BaseFolder[0] = '\0';
    ShowWarningOk(window, kTextNoBaseFolder, kTextFolderErrorCaption);
    return false;
  }
  // The separator is appended whatever the folder: at a drive's root the folder
  // already ends in one, and BaseFolder then ends in two, which the platform accepts.
  const std::size_t length = std::strlen(folder);
  std::memcpy(BaseFolder, folder, length);
  BaseFolder[length] = kFolderSeparator;
  BaseFolder[length + 1] = '\0';
  return true;
}
