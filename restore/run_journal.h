// The journal of a run that changes all or nothing: every step that moves, writes or
// makes something is written down and put on the disk before it is taken, so that a run
// that fails, or a second run after a kill, can take every step back (or, once the run
// was committed, finish it) from what the journal says, never from a guess. It only
// reports: what the user is told of it is the run's to say.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/fileio.h"

// The journal takes the first of these names that holds nothing and that no record of
// the run uses; the next run looks at each of them, and takes a file there for a journal
// only when it begins with a journal's magic.
constexpr int kJournalNameCount = 8;
// "$upd-run.jnl", "$upd-run2.jnl", ...: the name of number `number` (0 to
// kJournalNameCount - 1).
std::string JournalName(int number);

enum class JournalStep : char {
  Move = 'M',    // `from` is about to be moved to `to` (a backup kept until the end)
  Create = 'C',  // `from` is about to be written; nothing of value stands there now
  Folder = 'F',  // the folder `from` is about to be made; it did not stand
  Commit = 'K',  // every target is written and on the disk: the backups may go
};

// A step, its names inside `folder` (the base folder of its record, ending in the
// separator). On the disk a folder that is the journal's own is written as nothing, so
// that a product folder renamed or moved after a kill still finds every file of its own.
struct JournalEntry {
  JournalStep step;
  std::string folder;
  std::string from;
  std::string to;
};

std::string FromPath(const JournalEntry& entry);
std::string ToPath(const JournalEntry& entry);

struct RunJournal {
  std::string folder;  // where it lives, ending in the separator
  std::string path;
  StreamFile file = kNoStream;
  std::vector<JournalEntry> entries;
  // Whether each write goes on the disk before the step it notes is taken: off only with
  // the run's own flushes (a tool's trial, whose folder is thrown away).
  bool flushes = true;
};

// Creates the journal `name` in `folder` (ending in the separator); the caller has chosen
// a name where nothing stands. False when it cannot be written: no step may then be taken.
bool OpenJournal(RunJournal* journal, const char* folder, const std::string& name);
// Writes steps down and puts them on the disk in one write; false when they could not be
// (none of them may then be taken).
bool NoteSteps(RunJournal* journal, const std::vector<JournalEntry>& steps);
// Whether `path` is a backup this run keeps, as this platform compares names.
bool IsKeptBackup(const RunJournal& journal, const char* path);
// The run went through: the commit goes on the disk, then the files this run moved to
// their backup names, and the journal, go. False when the commit could not be written
// (nothing has gone then).
bool CommitJournal(RunJournal* journal);

// What a take-back could not put back: a file whose contents stay under a backup name
// (its own name is taken, or the move back failed); a file the run wrote that could not
// be removed; a folder it made that could not be removed.
enum class LeftBehindKind { AtBackup, NewFile, NewFolder };
struct LeftBehind {
  LeftBehindKind kind;
  std::string path;
  std::string backup;  // AtBackup: where the contents are
};

// Takes every step back, the last first: written targets removed, moved files back
// under their own names (with their own times, which a move keeps), made folders
// removed. The journal goes when everything was put back; otherwise it stays for the
// next run, and the result lists what could not be put back.
std::vector<LeftBehind> TakeBackJournal(RunJournal* journal);

// What the journals a killed run left in a folder came to.
enum class LeftJournal { None, Finished, TakenBack, Stuck };
// Settles every journal a killed run left in `folder`: committed, the backups it made
// go (the run had finished); not, every step is taken back. Either way the folder is
// then one version, whole, unless the result is Stuck: `left` then lists what could not
// be put back, and the journal stays.
LeftJournal SettleLeftJournals(const char* folder, std::vector<LeftBehind>* left);
