#include "ui/user_interface.h"

namespace {

// Until a shell installs its own, boxes count as not shown and the dialog as
// cancelled: an engine without a user never guesses an answer.
int NoBox(void*, WindowHandle, const char*, const char*) {
  return kAnswerNone;
}
int NoDialog(void*, SourceDialogRecord*) {
  return 0;
}
void NoDraw(void*, WindowHandle, int, int, const char*, int) {}

UserInterface installed = {nullptr, NoBox, NoBox, NoDialog, NoDraw, nullptr};

}  // namespace

void InstallUserInterface(const UserInterface& ui) {
  installed = ui;
}

int ShowWarningOk(WindowHandle owner, const char* text, const char* caption) {
  return installed.showWarningOk(installed.context, owner, text, caption);
}

int AskWarningYesNo(WindowHandle owner, const char* text, const char* caption) {
  return installed.askWarningYesNo(installed.context, owner, text, caption);
}

int OpenSourceDialog(SourceDialogRecord* dialog) {
  return installed.openSourceDialog(installed.context, dialog);
}

void DrawTextLine(WindowHandle window, int x, int y, const char* text, int length) {
  installed.drawTextLine(installed.context, window, x, y, text, length);
}

void ShowCheckProgress(WindowHandle window, const char* name, std::int64_t done,
                       std::int64_t total) {
  if (installed.showCheckProgress != nullptr) {
    installed.showCheckProgress(installed.context, window, name, done, total);
  }
}

void EndCheckProgress(WindowHandle window) {
  if (installed.showCheckProgress != nullptr) {
    installed.showCheckProgress(installed.context, window, nullptr, 0, 0);
  }
}
