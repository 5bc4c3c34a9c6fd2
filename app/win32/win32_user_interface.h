// The engine's user-interface operations on Win32: warning message boxes owned by the
// main window, the common open-file dialog, text drawn into the main window, and the
// check's progress shown in that window.
#pragma once

void InstallWin32UserInterface();
