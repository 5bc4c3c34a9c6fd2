// Runs the maker's program, updmake.exe, under wine as its user would once its fields are
// filled (from the updmake.ini the caller puts beside it): presses the make button, waits
// for the end of the run, and prints the status line or the box that came up. Exit 0 when
// the patcher was made. The window is then closed, and the program must end with exit code
// 0; with --hold N it stays up N seconds first (for a picture of it), and --ready FILE is
// written as the hold begins (standard output may reach the caller only at the end).
//   drive_maker UPDMAKE.exe [--seconds N] [--hold N [--ready FILE]]
//   (default 600 seconds, no hold)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/updmake/maker_controls.h"

namespace {

struct Found {
  DWORD process;
  HWND window;
};

BOOL CALLBACK FindMaker(HWND window, LPARAM parameter) {
  auto* found = reinterpret_cast<Found*>(parameter);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char name[64];
  GetClassNameA(window, name, sizeof name);
  if (process == found->process && std::strcmp(name, kMakerClassName) == 0) {
    found->window = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindBox(HWND window, LPARAM parameter) {
  char name[32];
  GetClassNameA(window, name, sizeof name);
  if (std::strcmp(name, "#32770") == 0 && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
  }
  return TRUE;
}

std::string TextOf(HWND window) {
  char text[4096] = "";
  SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

bool TimedOut(DWORD start, int seconds) {
  return GetTickCount() - start > static_cast<DWORD>(seconds) * 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: drive_maker UPDMAKE.exe [--seconds N] [--hold N]\n");
    return 64;
  }
  int seconds = 600;
  int hold = 0;
  const char* ready = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc) {
      hold = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--ready") == 0 && i + 1 < argc) {
      ready = argv[++i];
    }
  }
  std::string command = std::string("\"") + argv[1] + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(argv[1], &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "drive_maker: cannot start %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  const DWORD start = GetTickCount();
  Found found{process.dwProcessId, nullptr};
  // The window is there from its creation on, its controls only once it is shown.
  while ((found.window == nullptr || !IsWindowVisible(found.window) ||
          GetDlgItem(found.window, kMakeButton) == nullptr) &&
         !TimedOut(start, seconds)) {
    Sleep(100);
    found.window = nullptr;
    EnumWindows(&FindMaker, reinterpret_cast<LPARAM>(&found));
  }
  if (found.window == nullptr || GetDlgItem(found.window, kMakeButton) == nullptr) {
    std::fprintf(stderr, "drive_maker: no window of class %s\n", kMakerClassName);
    TerminateProcess(process.hProcess, 1);
    return 1;
  }
  HWND window = found.window;
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  HWND status = GetDlgItem(window, kStatusText);
  HWND make = GetDlgItem(window, kMakeButton);
  SendMessageA(status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  PostMessageA(make, BM_CLICK, 0, 0);
  HWND box = nullptr;
  while (!TimedOut(start, seconds)) {
    Sleep(200);
    EnumThreadWindows(thread, &FindBox, reinterpret_cast<LPARAM>(&box));
    // The status line first: once it is not empty the click was handled, and the button
    // comes back only with the result in it.
    if (box != nullptr || (!TextOf(status).empty() && IsWindowEnabled(make))) {
      break;
    }
  }
  // A run that failed shows its box after the button is back: look for it a while.
  const DWORD ended = GetTickCount();
  while (box == nullptr && !IsWindowEnabled(GetDlgItem(window, kOpenFolderButton)) &&
         !TimedOut(ended, 30)) {
    EnumThreadWindows(thread, &FindBox, reinterpret_cast<LPARAM>(&box));
    Sleep(200);
  }
  int result = 0;
  if (box != nullptr) {
    std::printf("box: %s: %s\n", TextOf(box).c_str(), TextOf(GetDlgItem(box, 0xFFFF)).c_str());
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    result = 1;
  } else if (!IsWindowEnabled(GetDlgItem(window, kOpenFolderButton))) {
    std::printf("not made: %s\n", TextOf(status).c_str());
    result = 1;
  } else {
    std::printf("%s\n", TextOf(status).c_str());
  }
  std::fflush(stdout);
  if (result == 0 && hold > 0) {
    if (ready != nullptr) {
      CloseHandle(CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    Sleep(static_cast<DWORD>(hold) * 1000);
  }
  PostMessageA(window, WM_CLOSE, 0, 0);
  DWORD code = 1;
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    std::fprintf(stderr, "drive_maker: the window did not close\n");
    result = 1;
  } else if (GetExitCodeProcess(process.hProcess, &code) && code != 0) {
    std::fprintf(stderr, "drive_maker: updmake.exe ended with %lu\n", code);
    result = 1;
  }
  return result;
}
