// What a run that changes all or nothing keeps track of between its records: the files
// the folder will hold once the records checked so far have run, every name a record
// uses, the files it keeps under backup names (through its journal), and the targets
// written but not yet on the disk. Record steps use it through the run's context; it
// knows nothing of the run's passes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "restore/restore_state.h"
#include "restore/run_journal.h"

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

struct KeptFiles {
  std::vector<ForeseenFile> foreseen;
  // Every path a record of the run reads, writes, retires or makes: no backup and no
  // journal may take one of them.
  std::vector<std::string> planned;
  RunJournal journal;
  std::vector<HeldTarget> held;
  // Folders the release drops, removed after the commit, in the records' order (the
  // deepest first), and those that stayed, holding other files.
  std::vector<std::string> foldersToRemove;
  std::vector<std::string> foldersKept;
};

// The last word on `path` of the records checked so far; null when none touched it.
const ForeseenFile* FindForeseen(const KeptFiles& kept, const char* path);
void Foresee(KeptFiles* kept, const ForeseenFile& file);
void PlanPath(KeptFiles* kept, const char* path);

// A name this run can keep a file at to its end, into `out` (kPathBufferSize bytes):
// `usual` (the file's "$" name), else `usual` with "$2", "$3"... after it; the first where
// nothing stands on the disk, that no record of the run uses, and that this run keeps
// nothing at already. A file standing there is never this run's to remove. False when no
// such name fits.
bool ChooseKeptName(const KeptFiles& kept, const char* usual, char* out);
// The first journal name in `folder` where nothing stands and that no record uses; false
// when every one is taken.
bool ChooseJournalName(const KeptFiles& kept, const char* folder, std::string* name);

// Writes steps into the run's journal before they are taken; false (told) when it cannot.
bool NoteStepsOrTell(RestoreRun* run, const std::vector<JournalEntry>& steps);
// A step of a record in the run's base folder, its names taken from the two paths (each
// the base folder followed by a name).
JournalEntry StepOf(const RestoreRun& run, JournalStep step, const char* fromPath,
                    const char* toPath = nullptr);

// Keeps a written target open to go on the disk with others; false when this run puts
// each target on the disk as it is written.
bool HoldTarget(RestoreRun* run, StreamFile target, std::int64_t size, const std::string& shownName,
                const char* lineName);
// A record whose line waits for the held targets before it.
void HoldLine(RestoreRun* run, const std::string& lineName);
// Puts every held target on the disk, closes it and draws its line; false, with the first
// that could not be put there named, when one could not (the rest are closed all the same,
// their lines never drawn).
bool FlushHeldTargets(RestoreRun* run, std::string* failedName);
// Whether the held targets are enough for one flush.
bool BatchIsFull(const KeptFiles& kept);
// Closes the held targets of a run that goes back: they are removed, not flushed.
void DropHeldTargets(KeptFiles* kept);
