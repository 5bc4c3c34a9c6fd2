#include "app/win32/win32_user_interface.h"

#include <windows.h>
// commdlg.h needs the types of windows.h.
#include <commdlg.h>

#include <cstddef>

#include "ui/user_interface.h"

namespace {

int ShowBoxOk(void*, WindowHandle owner, const char* text, const char* caption) {
  return MessageBoxA(static_cast<HWND>(owner), text, caption, MB_ICONWARNING | MB_OK);
}

int ShowBoxYesNo(void*, WindowHandle owner, const char* text, const char* caption) {
  return MessageBoxA(static_cast<HWND>(owner), text, caption, MB_ICONWARNING | MB_YESNO);
}

int ShowOpenDialog(void*, SourceDialogRecord* dialog) {
  // The 76-byte form of the record: the platform then shows the dialog without the
  // fields that later versions added.
  static_assert(offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR) == kDialogRecordSize,
                "the record's fields up to the template name make its 76-byte form");
  OPENFILENAMEA record = {};
  record.lStructSize = dialog->structSize;
  record.hwndOwner = static_cast<HWND>(dialog->owner);
  record.lpstrFilter = dialog->filter;
  record.lpstrFile = dialog->file;
  record.nMaxFile = dialog->maxFile;
  record.lpstrFileTitle = dialog->fileTitle;
  record.nMaxFileTitle = dialog->maxFileTitle;
  record.lpstrTitle = dialog->title;
  record.Flags = dialog->flags;
  return GetOpenFileNameA(&record) ? 1 : 0;
}

void DrawLine(void*, WindowHandle window, int x, int y, const char* text, int length) {
  const HWND handle = static_cast<HWND>(window);
  const HDC context = GetDC(handle);
  TextOutA(context, x, y, text, length);
  ReleaseDC(handle, context);
}

}  // namespace

void InstallWin32UserInterface() {
  // The boxes and the dialog keep no state of their own: Windows keeps it.
  InstallUserInterface(UserInterface{nullptr, ShowBoxOk, ShowBoxYesNo, ShowOpenDialog, DrawLine});
}
