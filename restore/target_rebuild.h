// Writing a record's target from its source, in memory images or streamed, the same for
// a run record by record and for a run that changes all or nothing.
#pragma once

#include "fileio/fileio.h"
#include "restore/record_work.h"
#include "restore/restore_state.h"

// Writes the target from the source at work->backup, open, or kNoStream when it failed
// (told). A target that is the very file its source is read from cannot be streamed: its
// truncation would take the bytes still to be read. It is rebuilt in memory, or not at
// all. An extended record is always streamed, its copies read from anywhere in the
// source. work->targetCreated tells whether the target was created or truncated.
StreamFile RebuildTarget(RestoreRun* run, RecordWork* work);
