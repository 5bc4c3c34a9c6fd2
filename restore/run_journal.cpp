#include "restore/run_journal.h"

#include <cstdio>
#include <cstring>

namespace {

// The first bytes of a journal; a file without them is not one and is left alone. The
// first version's steps held whole paths; this one's hold names inside a folder, and an
// older patcher, which knows only the first magic, leaves its journal alone.
const char kMagicWholePaths[] = "UPDJ1\n";
const char kMagic[] = "UPDJ2\n";
constexpr std::int32_t kMagicSize = 6;

bool PutOnDisk(const RunJournal& journal) {
  return !journal.flushes || FlushStream(journal.file);
}

bool Exists(const std::string& path) {
  FileStatus status;
  return StatFile(path.c_str(), &status);
}

// Whether the `size` bytes of `path` (fewer than the magic's) begin the magic.
bool IsMagicBegun(const std::string& path, std::int32_t size) {
  unsigned char* block = nullptr;
  if (ReadWholeFile(path.c_str(), size, 0, &block) != FileProblem::None) {
    return false;
  }
  const bool begun = size == 0 || std::memcmp(block, kMagic, static_cast<std::size_t>(size)) == 0;
  ReleaseBlock(block);
  return begun;
}

// Reads the entries of a journal found in `folder`; an entry cut short by a kill was
// never followed by its step, and is dropped with anything after it. False when the file
// is not a journal.
bool ReadJournal(const std::string& path, const std::string& folder,
                 std::vector<JournalEntry>* entries) {
  FileStatus status;
  if (!StatFile(path.c_str(), &status)) {
    return false;
  }
  // A run killed while it made its journal left the magic's first bytes at most: a
  // journal of no steps.
  if (status.size < kMagicSize) {
    return IsMagicBegun(path, status.size);
  }
  unsigned char* block = nullptr;
  if (ReadWholeFile(path.c_str(), status.size, 0, &block) != FileProblem::None) {
    return false;
  }
  const char* bytes = reinterpret_cast<const char*>(block);
  const char* end = bytes + status.size;
  const bool wholePaths = std::memcmp(bytes, kMagicWholePaths, kMagicSize) == 0;
  const bool isJournal = wholePaths || std::memcmp(bytes, kMagic, kMagicSize) == 0;
  // Fields: the step's byte, then (in this version) its folder, then its two names, each
  // ended by a NUL; the entry by a new line.
  const int fields = wholePaths ? 2 : 3;
  for (const char* at = bytes + kMagicSize; isJournal && at < end;) {
    const char step = *at++;
    std::string field[3];
    bool whole = true;
    for (int i = 0; whole && i < fields; ++i) {
      const char* stop =
          at < end ? static_cast<const char*>(std::memchr(at, '\0', end - at)) : nullptr;
      whole = stop != nullptr;
      if (whole) {
        field[i].assign(at, stop);
        at = stop + 1;
      }
    }
    if (!whole || at >= end || *at != '\n') {
      break;
    }
    ++at;
    if (wholePaths) {
      entries->push_back({static_cast<JournalStep>(step), "", field[0], field[1]});
    } else {
      entries->push_back({static_cast<JournalStep>(step), field[0].empty() ? folder : field[0],
                          field[1], field[2]});
    }
  }
  ReleaseBlock(block);
  return isJournal;
}

// Removes a file, its read-only mark cleared first; true when nothing stands there after.
bool RemoveIfThere(const std::string& path) {
  ClearFileAttributes(path.c_str());
  RemoveFile(path.c_str());
  return !Exists(path);
}

void CloseJournal(RunJournal* journal) {
  if (journal->file != kNoStream) {
    CloseStream(journal->file);
    journal->file = kNoStream;
  }
}

// The files this run moved to their backup names go (a source used under its backup
// name was moved onto itself, and is consumed too). Each backup's name was free when it
// was chosen and no record writes there, so whatever stands there is the moved file.
void RemoveBackups(const std::vector<JournalEntry>& entries) {
  for (const JournalEntry& entry : entries) {
    if (entry.step == JournalStep::Move) {
      RemoveIfThere(ToPath(entry));
    }
  }
}

// Whether the file a write was written down for is that write's (partial or whole): the
// last move of that name before it was taken (its backup name stands), or there was
// none. A move written down but never taken left the file that stood there in its place,
// and that file stays.
bool WrittenThere(const std::vector<JournalEntry>& entries, std::size_t create) {
  const std::string written = FromPath(entries[create]);
  for (std::size_t at = create; at-- > 0;) {
    const JournalEntry& entry = entries[at];
    if (entry.step == JournalStep::Move && SamePath(FromPath(entry).c_str(), written.c_str())) {
      return entry.from == entry.to || Exists(ToPath(entry));
    }
  }
  return true;
}

// Whether `path` is, under whatever spelling, a backup this journal keeps: removing it
// would take the only copy of a file.
bool IsABackup(const std::vector<JournalEntry>& entries, const std::string& path) {
  for (const JournalEntry& entry : entries) {
    if (entry.step == JournalStep::Move && SameFile(path.c_str(), ToPath(entry).c_str())) {
      return true;
    }
  }
  return false;
}

// One step back; false (and `left` told) when it could not be taken back. A move is
// undone only when its backup stands: a move that was written down but never taken
// leaves the file where it was.
bool TakeBackStep(const std::vector<JournalEntry>& entries, std::size_t at,
                  std::vector<LeftBehind>* left) {
  const JournalEntry& entry = entries[at];
  const std::string from = FromPath(entry);
  switch (entry.step) {
    case JournalStep::Create:
      // A folder standing there is none of the run's writing.
      if (!WrittenThere(entries, at) || IsABackup(entries, from) || IsFolderPath(from.c_str()) ||
          RemoveIfThere(from)) {
        return true;
      }
      left->push_back({LeftBehindKind::NewFile, from, ""});
      return false;
    case JournalStep::Folder:
      RemoveFolder(from.c_str());
      if (!IsFolderPath(from.c_str())) {
        return true;
      }
      left->push_back({LeftBehindKind::NewFolder, from, ""});
      return false;
    case JournalStep::Move: {
      const std::string to = ToPath(entry);
      // Never taken, or a source used under its backup name: nothing to put back.
      if (entry.from == entry.to || !Exists(to)) {
        return true;
      }
      // Something stands at the own name that could not be taken away first: the file
      // stays under its backup name, and the user learns where.
      if (!Exists(from) && RenameFile(to.c_str(), from.c_str())) {
        return true;
      }
      left->push_back({LeftBehindKind::AtBackup, from, to});
      return false;
    }
    case JournalStep::Commit:
      return true;
  }
  return true;
}

std::vector<LeftBehind> TakeBackEntries(const std::vector<JournalEntry>& entries) {
  std::vector<LeftBehind> left;
  for (std::size_t at = entries.size(); at-- > 0;) {
    TakeBackStep(entries, at, &left);
  }
  return left;
}

// The journal's folder field of an entry: nothing for its own folder.
const std::string& FolderField(const RunJournal& journal, const JournalEntry& entry) {
  static const std::string none;
  return SamePath(entry.folder.c_str(), journal.folder.c_str()) ? none : entry.folder;
}

}  // namespace

std::string JournalName(int number) {
  if (number == 0) {
    return "$upd-run.jnl";
  }
  char name[32];
  std::snprintf(name, sizeof name, "$upd-run%d.jnl", number + 1);
  return name;
}

std::string FromPath(const JournalEntry& entry) {
  return entry.folder + entry.from;
}

std::string ToPath(const JournalEntry& entry) {
  return entry.folder + entry.to;
}

bool OpenJournal(RunJournal* journal, const char* folder, const std::string& name) {
  journal->folder = folder;
  journal->path = journal->folder + name;
  journal->entries.clear();
  bool created = false;
  journal->file = OpenStreamTarget(journal->path.c_str(), &created);
  if (journal->file == kNoStream) {
    return false;
  }
  if (!StreamWrite(journal->file, reinterpret_cast<const std::uint8_t*>(kMagic), kMagicSize) ||
      !PutOnDisk(*journal)) {
    CloseJournal(journal);
    RemoveIfThere(journal->path);
    return false;
  }
  return true;
}

bool NoteSteps(RunJournal* journal, const std::vector<JournalEntry>& steps) {
  std::string bytes;
  for (const JournalEntry& entry : steps) {
    bytes.push_back(static_cast<char>(entry.step));
    bytes.append(FolderField(*journal, entry)).push_back('\0');
    bytes.append(entry.from).push_back('\0');
    bytes.append(entry.to).push_back('\0');
    bytes.push_back('\n');
  }
  if (journal->file == kNoStream ||
      !StreamWrite(journal->file, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                   static_cast<std::int64_t>(bytes.size())) ||
      !PutOnDisk(*journal)) {
    return false;
  }
  journal->entries.insert(journal->entries.end(), steps.begin(), steps.end());
  return true;
}

bool IsKeptBackup(const RunJournal& journal, const char* path) {
  for (const JournalEntry& entry : journal.entries) {
    if (entry.step == JournalStep::Move && SamePath(ToPath(entry).c_str(), path)) {
      return true;
    }
  }
  return false;
}

bool CommitJournal(RunJournal* journal) {
  if (!NoteSteps(journal, {{JournalStep::Commit, journal->folder, "", ""}})) {
    return false;
  }
  CloseJournal(journal);
  RemoveBackups(journal->entries);
  RemoveIfThere(journal->path);
  journal->entries.clear();
  return true;
}

std::vector<LeftBehind> TakeBackJournal(RunJournal* journal) {
  CloseJournal(journal);
  std::vector<LeftBehind> left = TakeBackEntries(journal->entries);
  if (left.empty()) {
    RemoveIfThere(journal->path);
    journal->entries.clear();
  }
  return left;
}

LeftJournal SettleLeftJournals(const char* folder, std::vector<LeftBehind>* left) {
  LeftJournal result = LeftJournal::None;
  for (int number = 0; number < kJournalNameCount; ++number) {
    const std::string path = std::string(folder) + JournalName(number);
    std::vector<JournalEntry> entries;
    if (!ReadJournal(path, folder, &entries)) {
      continue;
    }
    if (!entries.empty() && entries.back().step == JournalStep::Commit) {
      RemoveBackups(entries);
      RemoveIfThere(path);
      if (result == LeftJournal::None) {
        result = LeftJournal::Finished;
      }
      continue;
    }
    std::vector<LeftBehind> stuck = TakeBackEntries(entries);
    if (!stuck.empty()) {
      left->insert(left->end(), stuck.begin(), stuck.end());
      result = LeftJournal::Stuck;
      continue;
    }
    RemoveIfThere(path);
    if (result != LeftJournal::Stuck) {
      result = LeftJournal::TakenBack;
    }
  }
  return result;
}
