// A run that changes all or nothing, which a patcher with a checksum table makes: every
// source is checked before the first write, every backup is kept until the last target is
// on the disk, and a failure takes every finished record back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "restore/restore_run.h"
#include "restore/restore_state.h"
#include "restore/run_journal.h"
#include "ui/user_interface.h"

// A file as the folder will hold it once the records checked so far have run: a chain's
// source (the target of an earlier record) is checked against it, not against the disk.
struct ForeseenFile {
  std::string path;
  bool exists;
  std::int32_t size;
  std::int32_t time;
  std::uint32_t crc;
};

// A record's end that waits for its target to go on the disk. Where open files may be
// moved, a run holds its written targets open and puts them on the disk a batch at a time
// (all before it commits): a flush each would commit the file system's journal once more
// per record, beside the run's own journal's flush, where one commit serves a batch whose
// write-back is started together. A record's line is drawn once its target is on the
// disk, in the records' order.
struct HeldTarget {
  StreamFile file;  // kNoStream: a record with nothing to write, whose line waits its turn
  std::int64_t size;
  std::string shownName;  // for the final box, should its flush fail
  std::string lineName;   // for its progress line
};

struct WholeRun {
  std::vector<ForeseenFile> foreseen;
  RunJournal journal;
  std::vector<HeldTarget> held;
};

// The last word on `path` of the records checked so far; null when none touched it.
const ForeseenFile* FindForeseen(const WholeRun& whole, const char* path);
void Foresee(WholeRun* whole, const ForeseenFile& file);

// A backup name this run can keep to its end, into `out` (kPathBufferSize bytes): the
// file's usual backup name `usual` unless this run keeps another file there already or
// `target` or `avoid` (a name this record keeps another file at) is spelt so; then the usual name
// with "$2", "$3"... after it, at a name where nothing stands. `freeOnly`: the usual name too only
// where nothing stands (a file a target replaces; a leftover at a source's backup name is the
// source's to replace, as in any run). False when no such name fits.
bool ChooseKeptBackup(const RestoreRun* run, const char* usual, const char* target, bool freeOnly,
                      const char* avoid, char* out);

// Clears a leftover at a backup name this run is about to keep a file at, as a source's
// backup is cleared in any run. False (told) when something still stands there: the move
// is then never written down, and nothing is read from that other file.
bool ClearKeptPlace(WindowHandle window, const char* backup);
// Keeps a written target open to go on the disk with others; false when this run puts
// each target on the disk as it is written.
bool HoldTarget(RestoreRun* run, StreamFile target, std::int64_t size, const std::string& shownName,
                const char* lineName);
// Writes steps into the run's journal before they are taken; false (told) when it cannot.
bool NoteStepsOrTell(RestoreRun* run, WindowHandle window, const std::vector<JournalEntry>& steps);

// The run of a package with its checksum table, from the first pass to the final box.
// The run's package, table and extended package are taken; the main window is not
// closed here.
RunSummary RunAllOrNothing(RestoreRun* run, WindowHandle window, const char* startFolder);
