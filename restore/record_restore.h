// One record restored from start to end, as a run without a checksum table takes it:
// the source checked (with the user's help), set aside under its backup name, the target
// rebuilt and written, its line drawn, the backup deleted.
#pragma once

#include "restore/record_work.h"
#include "restore/restore_state.h"

// Restores the record at `ref`: a file rebuilt, a folder made, a file retired. 0 when
// restored, 1 when it failed; the user has then been told why, where there is anything
// to tell.
int RestoreRecordAt(RestoreRun* run, RecordRef ref);
