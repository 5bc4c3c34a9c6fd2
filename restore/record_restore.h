#pragma once

#include <cstdint>

#include "restore/restore_state.h"
#include "ui/user_interface.h"

// Restores the record in row `row` of the run's RecordTable. 0 when restored, 1 when it
// failed; the user has then been told why, where there is anything to tell.
int RestoreRecord(RestoreRun* run, WindowHandle window, std::int32_t row);
