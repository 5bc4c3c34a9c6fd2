#include "restore/restore_state.h"

#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"
#include "ui/texts.h"

void SetRunChoices(RestoreRun* run, LeadByteRule isLeadByte, RestorePath path) {
  run->IsLeadByte = isLeadByte != nullptr ? isLeadByte : Cp932LeadByte;
  run->ImagesFirst =
      path == RestorePath::Platform ? PlatformImagesFirst() : path == RestorePath::ImagesFirst;
}

void SetProductName(RestoreRun* run, const std::uint8_t* name, std::int32_t size) {
  std::memcpy(run->ProductName, kTextProductName, std::strlen(kTextProductName) + 1);
  // Read by the code page 932 table whatever the system: the texts around the name are.
  if (CheckProductName(name, size, Cp932LeadByte) != ProductNameProblem::None) {
    return;
  }
  std::memcpy(run->ProductName, name, static_cast<std::size_t>(size));
  run->ProductName[size] = '\0';
}

void SetCaption(RestoreRun* run, const std::uint8_t* caption, std::int32_t size, bool undo) {
  if (CheckProductName(caption, size, Cp932LeadByte, kCaptionLimit) == ProductNameProblem::None) {
    std::memcpy(run->Caption, caption, static_cast<std::size_t>(size));
    run->Caption[size] = '\0';
  } else {
    std::snprintf(run->Caption, sizeof run->Caption, kTextFinalCaption, run->ProductName);
  }
  run->Undoes = undo;
  if (undo) {
    const std::size_t length = std::strlen(run->Caption);
    std::snprintf(run->Caption + length, sizeof run->Caption - length, "%s", kTextUndoCaption);
  }
}

const char* FinishedText(const RestoreRun& run) {
  return run.Undoes ? kTextUndoFinished : kTextFinished;
}

const char* AlreadyDoneText(const RestoreRun& run) {
  return run.Undoes ? kTextUndoAlreadyDone : kTextAlreadyRestored;
}

void SetUpSourceDialog(RestoreRun* run, WindowHandle window) {
  run->Window = window;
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
