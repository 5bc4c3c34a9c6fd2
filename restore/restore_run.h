// The engine's public run: what a program (the Windows shell, the console, a tool's
// trial) needs to restore a product folder from a package. Everything else of restore/
// is the engine's own.
#pragma once

#include "restore/run_shell.h"
#include "ui/user_interface.h"

// The folder a run starts in: the current folder followed by one separator, into a
// buffer of kBaseFolderSize bytes. When the folder cannot be had, or does not fit, the
// user is told and the result is false: no run may start then, since a separator alone
// would send every record to the root of the drive.
bool GetInitialBaseFolder(WindowHandle window, char* folder);

// The one pass over the package from `baseFolder` (ending in the folder separator, as
// GetInitialBaseFolder gives it): every record in order, the continue prompt after a
// failed one, then the final message and the closing of the main window.
RunSummary RunRestore(WindowHandle window, const RunShell& shell, const char* baseFolder);
