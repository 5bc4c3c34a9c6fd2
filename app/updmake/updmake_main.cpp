// updmake.exe: the patch maker for patch authors on Windows, a window over the same
// making as 'updpkg make'.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include "app/updmake/maker_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  // The folder picker asks for COM on the window's thread.
  CoInitialize(nullptr);
  HWND window = OpenMakerWindow(instance, show);
  const int status = window != nullptr ? RunMakerWindow(window) : 1;
  CoUninitialize();
  return status;
}
