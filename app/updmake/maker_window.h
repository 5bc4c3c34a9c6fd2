// The patch maker's window, opened by updmake.exe's WinMain (and by the tests that drive
// it in their own process, where a dropped folder's memory handle is valid).
#pragma once

#include <windows.h>

// Registers the class when needed and shows the window, its fields filled from the ini
// file beside the running program; nullptr when it cannot be made.
HWND OpenMakerWindow(HINSTANCE instance, int show);
// The thread's message loop, until the window is closed; the quit message's code. Tab,
// Enter, Esc and the labels' mnemonics work as in a dialog.
int RunMakerWindow(HWND window);
