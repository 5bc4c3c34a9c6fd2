#include "tests/support/scripted_ui.h"

#include <cstring>

namespace {

ScriptedUi script;

int RecordBox(WindowHandle owner, const char* text, const char* caption, std::uint32_t style) {
  script.boxes.push_back({owner, text, caption, style});
  script.events.push_back(std::string("box:") + caption + "|" + text);
  if (script.onBox) {
    script.onBox(script.boxes.back());
  }
  return kAnswerOk;
}

int ShowOk(WindowHandle owner, const char* text, const char* caption) {
  return RecordBox(owner, text, caption, kBoxIconWarning | kBoxOk);
}

int AskYesNo(WindowHandle owner, const char* text, const char* caption) {
  RecordBox(owner, text, caption, kBoxIconWarning | kBoxYesNo);
  if (script.yesNoAnswers.empty()) {
    return kAnswerYes;
  }
  const int answer = script.yesNoAnswers.front();
  script.yesNoAnswers.pop_front();
  return answer;
}

int OpenDialog(SourceDialogRecord* dialog) {
  script.dialogs.push_back(
      {dialog->file, dialog->title ? dialog->title : "", dialog->flags, dialog->structSize});
  script.events.push_back("dialog");
  if (script.dialogChoices.empty()) {
    return 0;
  }
  const std::string choice = script.dialogChoices.front();
  script.dialogChoices.pop_front();
  if (choice.empty() || choice.size() + 1 > dialog->maxFile) {
    return 0;
  }
  std::memcpy(dialog->file, choice.c_str(), choice.size() + 1);
  return 1;
}

void Draw(WindowHandle, int x, int y, const char* text, int length) {
  script.lines.push_back({x, y, std::string(text, static_cast<std::size_t>(length))});
  script.events.push_back("line:" + std::string(text, static_cast<std::size_t>(length)));
}

}  // namespace

ScriptedUi& InstallScriptedUi() {
  script = ScriptedUi{};
  InstallUserInterface({ShowOk, AskYesNo, OpenDialog, Draw});
  return script;
}
