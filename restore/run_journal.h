// The journal of a run that changes all or nothing: every step that moves, writes or
// makes something is written down and put on the disk before it is taken, so that a run
// that fails, or a second run after a kill, can take every step back (or, once the run
// was committed, finish it) from what the journal says, never from a guess.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "restore/restore_state.h"
#include "ui/user_interface.h"

// The journal's name in the folder the run was started in, where a second run looks.
extern const char kJournalName[];

enum class JournalStep : char {
  Move = 'M',    // `from` is about to be moved to `to` (a backup kept until the end)
  Create = 'C',  // `from` is about to be written; nothing of value stands there now
  Folder = 'F',  // the folder `from` is about to be made; it did not stand
  Commit = 'K',  // every target is written and on the disk: the backups may go
};

struct JournalEntry {
  JournalStep step;
  std::string from;
  std::string to;
};

struct RunJournal {
  std::string path;
  StreamFile file = kNoStream;
  std::vector<JournalEntry> entries;
  // Whether each write goes on the disk before the step it notes is taken: off only with
  // the run's own flushes (a tool's trial, whose folder is thrown away).
  bool flushes = true;
};

// Creates the journal in `folder` (ending in the separator). False when it cannot be
// written: no step may then be taken.
bool OpenJournal(RunJournal* journal, const char* folder);
// Writes steps down and puts them on the disk in one write; false when they could not be
// (none of them may then be taken). A record's steps go down together before the first
// of them is taken: the take-back tells a step taken from one never taken by the disk
// (a move's backup name, free until the move, stands only once it was made).
bool NoteSteps(RunJournal* journal, const std::vector<JournalEntry>& steps);
bool NoteStep(RunJournal* journal, JournalStep step, const char* from, const char* to = "");
// Whether `path` is a backup this run keeps, as this platform compares names.
bool IsKeptBackup(const RunJournal& journal, const char* path);
// The run went through: the commit goes on the disk, then every kept backup and the
// journal go. False when the commit could not be written (nothing has gone then).
bool CommitJournal(RunJournal* journal);
// Takes every step back, the last first: written targets removed, moved files back
// under their own names (with their own times, which a move keeps), made folders
// removed. The journal goes when everything was put back; otherwise it stays for the
// next run, each file left under a backup name is named to the user, and the result is
// false.
bool TakeBackJournal(RunJournal* journal, WindowHandle window);

// What a journal left in `folder` by a run that was killed came to.
enum class LeftJournal { None, Finished, TakenBack, Stuck };
// Settles a journal a killed run left: committed, its backups go (the run had finished);
// not, every step is taken back. Either way the folder is then one version, whole.
LeftJournal SettleLeftJournal(const char* folder, WindowHandle window);
