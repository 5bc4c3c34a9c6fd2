// A run that changes all or nothing, which a patcher with a checksum table makes: one run
// per product folder at a time; every source is checked before the first write; every
// backup is kept until the last target is on the disk; a failure takes every finished
// record back, and the last box says honestly where that left the folder.
#pragma once

#include "restore/restore_state.h"
#include "restore/run_shell.h"

// The run of a package with its checksum table, from the claim on the folder to the final
// box. The run's package, table and extended package are taken; the main window is not
// closed here.
RunSummary RunAllOrNothing(RestoreRun* run, const char* startFolder);
