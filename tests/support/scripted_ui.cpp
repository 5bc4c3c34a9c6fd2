#include "tests/support/scripted_ui.h"

#include <cstring>

namespace {

ScriptedUi script;

ScriptedUi& ScriptOf(void* context) {
  return *static_cast<ScriptedUi*>(context);
}

int RecordBox(ScriptedUi& ui, WindowHandle owner, const char* text, const char* caption,
              std::uint32_t style) {
  ui.boxes.push_back({owner, text, caption, style});
  ui.events.push_back(std::string("box:") + caption + "|" + text);
  if (ui.onBox) {
    ui.onBox(ui.boxes.back());
  }
  return kAnswerOk;
}

int ShowOk(void* context, WindowHandle owner, const char* text, const char* caption) {
  return RecordBox(ScriptOf(context), owner, text, caption, kBoxIconWarning | kBoxOk);
}

int AskYesNo(void* context, WindowHandle owner, const char* text, const char* caption) {
  ScriptedUi& ui = ScriptOf(context);
  RecordBox(ui, owner, text, caption, kBoxIconWarning | kBoxYesNo);
  if (ui.yesNoAnswers.empty()) {
    return kAnswerYes;
  }
  const int answer = ui.yesNoAnswers.front();
  ui.yesNoAnswers.pop_front();
  return answer;
}

int OpenDialog(void* context, SourceDialogRecord* dialog) {
  ScriptedUi& ui = ScriptOf(context);
  ui.dialogs.push_back(
      {dialog->file, dialog->title ? dialog->title : "", dialog->flags, dialog->structSize});
  ui.events.push_back("dialog");
  if (ui.dialogChoices.empty()) {
    return 0;
  }
  const std::string choice = ui.dialogChoices.front();
  ui.dialogChoices.pop_front();
  if (choice.empty() || choice.size() + 1 > dialog->maxFile) {
    return 0;
  }
  std::memcpy(dialog->file, choice.c_str(), choice.size() + 1);
  return 1;
}

void Draw(void* context, WindowHandle, int x, int y, const char* text, int length) {
  ScriptedUi& ui = ScriptOf(context);
  ui.lines.push_back({x, y, std::string(text, static_cast<std::size_t>(length))});
  ui.events.push_back("line:" + std::string(text, static_cast<std::size_t>(length)));
  if (ui.onLine) {
    ui.onLine(ui.lines.back());
  }
}

void Progress(void* context, WindowHandle, const char* name, std::int64_t done,
              std::int64_t total) {
  ScriptOf(context).progress.push_back({name != nullptr ? name : "", done, total});
}

}  // namespace

ScriptedUi& InstallScriptedUi() {
  script = ScriptedUi{};
  InstallUserInterface({&script, ShowOk, AskYesNo, OpenDialog, Draw, Progress});
  return script;
}
