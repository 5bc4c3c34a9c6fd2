#include "ui/user_interface.h"

namespace {

// Until a shell installs its own, boxes count as not shown and the dialog as
// cancelled: an engine without a user never guesses an answer.
int NoBox(WindowHandle, const char*, const char*) {
  return kAnswerNone;
}
int NoDialog(SourceDialogRecord*) {
  return 0;
}
void NoDraw(WindowHandle, int, int, const char*, int) {}

UserInterface installed = {NoBox, NoBox, NoDialog, NoDraw};

}  // namespace

void InstallUserInterface(const UserInterface& ui) {
  installed = ui;
}

int ShowWarningOk(WindowHandle owner, const char* text, const char* caption) {
  return installed.showWarningOk(owner, text, caption);
}

int AskWarningYesNo(WindowHandle owner, const char* text, const char* caption) {
  return installed.askWarningYesNo(owner, text, caption);
}

int OpenSourceDialog(SourceDialogRecord* dialog) {
  return installed.openSourceDialog(dialog);
}

void DrawTextLine(WindowHandle window, int x, int y, const char* text, int length) {
  installed.drawTextLine(window, x, y, text, length);
}
