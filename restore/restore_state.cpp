#include "restore/restore_state.h"

#include <cstring>

#include "fileio/fileio.h"
#include "restore/paths.h"
#include "ui/texts.h"

void SetProductName(RestoreRun* run, const std::uint8_t* name, std::int32_t size) {
  std::memcpy(run->ProductName, kTextProductName, std::strlen(kTextProductName) + 1);
  if (name == nullptr || size < 1 || size > kProductNameLimit) {
    return;
  }
  for (std::int32_t i = 0; i < size; ++i) {
    // No control character may reach a box, and no lead byte may lose its trail byte.
    if (name[i] < 0x20 || name[i] == 0x7F) {
      return;
    }
    if (IsLeadByte(name[i])) {
      if (i + 1 >= size || name[i + 1] < 0x40 || name[i + 1] == 0x7F) {
        return;
      }
      ++i;
    }
  }
  std::memcpy(run->ProductName, name, static_cast<std::size_t>(size));
  run->ProductName[size] = '\0';
}

void SetUpSourceDialog(RestoreRun* run, WindowHandle window) {
  run->SourceDialog = SourceDialogRecord{};
  run->SourceDialog.structSize = kDialogRecordSize;
  run->SourceDialog.owner = window;
  run->SourceDialog.filter = kTextDialogFilter;
  run->dialogFile[0] = '\0';
  run->SourceDialog.file = run->dialogFile;
  run->SourceDialog.maxFile = kDialogFileBufferSize;
  run->dialogFileTitle[0] = '\0';
  run->SourceDialog.fileTitle = run->dialogFileTitle;
  run->SourceDialog.maxFileTitle = kDialogFileTitleSize;
  run->SourceDialog.title = nullptr;
  run->SourceDialog.flags = kDialogHideReadOnly;
}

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
