#pragma once

#include <cstdint>

#include "restore/restore_state.h"
#include "ui/user_interface.h"

// Restores the record in row `row` of the run's RecordTable. 0 when restored, 1 when it
// failed; the user has then been told why, where there is anything to tell.
int RestoreRecord(RestoreRun* run, WindowHandle window, std::int32_t row);

// Restores the record in row `row` of the run's extended package (checked whole before the
// run): a file rebuilt through the same steps as a fixed record, a folder made, a file
// retired. 0 when done, 1 when it failed.
int RestoreExtendedRecord(RestoreRun* run, WindowHandle window, std::int32_t row);
