#include "restore/record_refusals.h"

#include <cstdio>

#include "package/names.h"
#include "ui/texts.h"

bool IsUsableName(const RestoreRun* run, const char* name) {
  return IsSafeRelativeName(name, run->IsLeadByte) &&
         CheckWindowsName(name, run->IsLeadByte).problem == WindowsNameProblem::None;
}

void ShowUnsafeName(const RestoreRun* run, WindowHandle window, const char* name) {
  char text[kPathBufferSize + kProductNameLimit + 128];
  std::snprintf(text, sizeof text, kTextUnsafeName, run->ProductName, name);
  ShowWarningOk(window, text, kTextBrokenRecordCaption);
}

void ShowNameMessage(WindowHandle window, const char* format, const char* name) {
  char text[kPathBufferSize + 128];
  std::snprintf(text, sizeof text, format, name);
  ShowWarningOk(window, text, kTextBrokenRecordCaption);
}

void ShowBrokenExtended(WindowHandle window, ExtendedProblem problem) {
  char text[256];
  std::snprintf(text, sizeof text, kTextBrokenRecord, ExtendedProblemText(problem));
  ShowWarningOk(window, text, kTextBrokenRecordCaption);
}
