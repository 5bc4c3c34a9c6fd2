#include "app/win32/win32_user_interface.h"

#include <windows.h>
// commdlg.h needs the types of windows.h.
#include <commdlg.h>

#include <cstddef>
#include <cstdio>

#include "ui/texts.h"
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

// The check's window: the main window, hidden for the rest of the run, shown while a large
// source is read, small and in the middle of the screen.
constexpr int kCheckWidth = 420;
constexpr int kCheckHeight = 120;
constexpr int kMargin = 16;
constexpr int kBarHeight = 18;

void ShowCheckWindow(HWND window) {
  if (IsWindowVisible(window)) {
    return;
  }
  const int x = (GetSystemMetrics(SM_CXSCREEN) - kCheckWidth) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - kCheckHeight) / 2;
  SetWindowPos(window, HWND_TOP, x, y, kCheckWidth, kCheckHeight, SWP_SHOWWINDOW);
  UpdateWindow(window);
}

void DrawCheck(HWND window, const char* name, std::int64_t done, std::int64_t total) {
  RECT client;
  GetClientRect(window, &client);
  const HDC context = GetDC(window);
  FillRect(context, &client, GetSysColorBrush(COLOR_WINDOW));
  char text[512];
  const int length = std::snprintf(text, sizeof text, kTextChecking, name);
  SetBkMode(context, TRANSPARENT);
  TextOutA(context, kMargin, kMargin, text,
           length < static_cast<int>(sizeof text) ? length : static_cast<int>(sizeof text) - 1);
  RECT bar = {kMargin, kMargin + 28, client.right - kMargin, kMargin + 28 + kBarHeight};
  FrameRect(context, &bar, GetSysColorBrush(COLOR_WINDOWTEXT));
  const std::int64_t width = bar.right - bar.left - 2;
  RECT filled = {bar.left + 1, bar.top + 1, bar.left + 1, bar.bottom - 1};
  if (total > 0) {
    filled.right += static_cast<LONG>(width * (done < total ? done : total) / total);
  }
  FillRect(context, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
  ReleaseDC(window, context);
}

// Lets Windows deliver what waits for the window (its painting, the user's clicks), so that
// it never takes the patcher for one that stopped answering. A quit message is no one's
// here: it goes back for the message loop.
void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void ShowProgress(void*, WindowHandle handle, const char* name, std::int64_t done,
                  std::int64_t total) {
  const HWND window = static_cast<HWND>(handle);
  if (name == nullptr) {
    if (IsWindowVisible(window)) {
      ShowWindow(window, SW_HIDE);
      PumpMessages();
    }
    return;
  }
  ShowCheckWindow(window);
  DrawCheck(window, name, done, total);
  PumpMessages();
}

}  // namespace

void InstallWin32UserInterface() {
  // The boxes and the dialog keep no state of their own: Windows keeps it.
  InstallUserInterface(
      UserInterface{nullptr, ShowBoxOk, ShowBoxYesNo, ShowOpenDialog, DrawLine, ShowProgress});
}
