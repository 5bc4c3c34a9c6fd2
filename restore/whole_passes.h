// The two passes of a run that changes all or nothing, for one record each: the first
// checks everything and changes nothing; the second writes each step into the journal
// before it takes it and keeps every file it replaces under a name of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "restore/record_work.h"
#include "restore/restore_state.h"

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
// and the target its ops make, before anything on the disk changes. Every path the
// record will use is planned, so that no backup takes it. `refs` are the run's records in
// their order, `at` this one's place among them.
FirstPass CheckRecordFirst(RestoreRun* run, const std::vector<RecordRef>& refs, std::size_t at,
                           RecordPlan* plan);

// Whether the base folder holds anything of the product's: a record's source under its
// name, a target already there with its new size and time, a file to retire. Looked at
// by status alone, before the first pass. `sourceNames` gets the package's names of the
// records' sources; with none, no folder can be told from the product's, and the result
// is true.
bool AnyProductFileThere(RestoreRun* run, const std::vector<RecordRef>& refs,
                         std::vector<std::string>* sourceNames);

// The second pass over a record the first found Ready. 0 when done (the target written,
// held or on the disk), 1 when it failed (told); the run then takes everything back.
int RestorePlannedRecord(RestoreRun* run, RecordRef ref, const RecordPlan& plan);
