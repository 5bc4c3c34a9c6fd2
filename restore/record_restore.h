#pragma once

#include <cstdint>
#include <string>

#include "restore/restore_state.h"
#include "ui/user_interface.h"

// Restores the record in row `row` of the run's RecordTable. 0 when restored, 1 when it
// failed; the user has then been told why, where there is anything to tell.
int RestoreRecord(RestoreRun* run, WindowHandle window, std::int32_t row);

// Restores the record in row `row` of the run's extended package (checked whole before the
// run): a file rebuilt through the same steps as a fixed record, a folder made, a file
// retired. 0 when done, 1 when it failed.
int RestoreExtendedRecord(RestoreRun* run, WindowHandle window, std::int32_t row);

// ---- a run that changes all or nothing (run->Whole set) ------------------------

// A record of the fixed package, or of the extended package.
struct RecordRef {
  bool extended;
  std::int32_t row;
};

// What the first pass found of a record: it can go; its work is done already; the user
// cancelled its source (the file is left out if the run goes on); it cannot go (the user
// has been told why, and the run changes nothing).
enum class FirstPass { Ready, Done, LeftOut, Failed };

struct RecordPlan {
  FirstPass state = FirstPass::Failed;
  // The name the user knows the record's file by: its target (the file it retires).
  std::string shownName;
  // Where the record works and which file it is rebuilt from, as the first pass settled
  // them (the dialog may have moved the base folder or named another file).
  std::string baseFolder;
  std::string sourceName;
  bool sourceChosen = false;
  // The bytes the record writes, for the room the run needs.
  std::int64_t newSize = 0;
  // It rebuilds a file (and draws its progress line when done), not a folder or a retire.
  bool rebuilds = false;
};

// The first pass over one record: its names, its source (size, time and bytes, through
// the usual boxes and dialog; a chain's source against what an earlier record will make)
// and the target its ops make, before anything on the disk changes.
FirstPass CheckRecordFirst(RestoreRun* run, WindowHandle window, RecordRef ref, RecordPlan* plan);

// The second pass over a record the first found Ready: every step written into the run's
// journal before it is taken, every file it replaces kept under a backup name. 0 when
// done (the target on the disk), 1 when it failed; the run then takes everything back.
int RestorePlannedRecord(RestoreRun* run, WindowHandle window, RecordRef ref,
                         const RecordPlan& plan);

// The progress line of a restored record.
void DrawRestoredLine(RestoreRun* run, WindowHandle window, const char* targetName);
