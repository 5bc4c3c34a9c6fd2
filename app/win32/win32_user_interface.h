// The engine's four user-interface operations on Win32: warning message boxes owned by
// the main window, the common open-file dialog, and text drawn into the main window.
#pragma once

void InstallWin32UserInterface();
