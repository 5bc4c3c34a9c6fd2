// A user interface for tests: records every box, dialog and drawn line, and answers
// from a script. Installed for the duration of one test.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/user_interface.h"

struct ShownBox {
  WindowHandle owner;
  std::string text;
  std::string caption;
  std::uint32_t style;  // kBoxIconWarning | kBoxOk or kBoxYesNo
};

struct DrawnLine {
  int x;
  int y;
  std::string text;
};

struct DialogCall {
  std::string prefilled;  // what the file buffer held when the dialog opened
  std::string title;
  std::uint32_t flags;
  std::uint32_t structSize;
};

struct ProgressStep {
  std::string name;  // empty: the display ended
  std::int64_t done;
  std::int64_t total;
};

// Everything the user saw, in order: "box:<caption>|<text>", "dialog", "line:<text>".
struct ScriptedUi {
  std::vector<ShownBox> boxes;
  std::vector<DrawnLine> lines;
  std::vector<DialogCall> dialogs;
  std::vector<std::string> events;
  // The check's progress as shown, in order (not among the events: how often it is
  // drawn is the shell's business).
  std::vector<ProgressStep> progress;
  // Answers for Yes/No boxes, in order; when empty, kAnswerYes.
  std::deque<int> yesNoAnswers;
  // Files chosen in the dialog, in order; an empty string is a cancel. When the
  // script runs out, the dialog is cancelled.
  std::deque<std::string> dialogChoices;
  // Run when a box is shown, before it is answered: the one moment a test has to
  // change the disk between two steps of a record.
  std::function<void(const ShownBox&)> onBox;
  // Run when a progress line is drawn: the moment a record says it has finished.
  std::function<void(const DrawnLine&)> onLine;
};

// Installs a fresh script and returns it; valid until the next call.
ScriptedUi& InstallScriptedUi();
