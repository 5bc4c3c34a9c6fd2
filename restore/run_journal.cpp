#include "restore/run_journal.h"

#include <cstdio>
#include <cstring>

#include "ui/texts.h"

const char kJournalName[] = "$upd-run.jnl";

namespace {

bool PutOnDisk(const RunJournal& journal) {
  return !journal.flushes || FlushStream(journal.file);
}

// The first bytes of a journal; a file without them is not one and is left alone.
const char kMagic[] = "UPDJ1\n";
constexpr std::int32_t kMagicSize = 6;

std::string JournalPath(const char* folder) {
  return std::string(folder) + kJournalName;
}

bool Exists(const std::string& path) {
  FileStatus status;
  return StatFile(path.c_str(), &status);
}

// Reads the entries of a journal; an entry cut short by a kill was never followed by its
// step, and is dropped with anything after it.
bool ReadJournal(const std::string& path, std::vector<JournalEntry>* entries) {
  FileStatus status;
  if (!StatFile(path.c_str(), &status) || status.size < kMagicSize) {
    return false;
  }
  unsigned char* block = nullptr;
  if (ReadWholeFile(path.c_str(), status.size, 0, &block) != FileProblem::None) {
    return false;
  }
  const char* bytes = reinterpret_cast<const char*>(block);
  const char* end = bytes + status.size;
  const bool isJournal = std::memcmp(bytes, kMagic, kMagicSize) == 0;
  for (const char* at = bytes + kMagicSize; isJournal && at < end;) {
    const char step = *at++;
    const char* from = at;
    const char* fromEnd = static_cast<const char*>(std::memchr(from, '\0', end - from));
    if (fromEnd == nullptr) {
      break;
    }
    const char* to = fromEnd + 1;
    const char* toEnd =
        to < end ? static_cast<const char*>(std::memchr(to, '\0', end - to)) : nullptr;
    if (toEnd == nullptr || toEnd + 1 >= end || toEnd[1] != '\n') {
      break;
    }
    entries->push_back(
        {static_cast<JournalStep>(step), std::string(from, fromEnd), std::string(to, toEnd)});
    at = toEnd + 2;
  }
  ReleaseBlock(block);
  return isJournal;
}

void RemoveIfThere(const std::string& path) {
  ClearFileAttributes(path.c_str());
  RemoveFile(path.c_str());
}

void CloseJournal(RunJournal* journal) {
  if (journal->file != kNoStream) {
    CloseStream(journal->file);
    journal->file = kNoStream;
  }
}

// Every kept backup goes; a move of a file onto itself (a source used under its backup
// name) kept it too.
void RemoveBackups(const std::vector<JournalEntry>& entries) {
  for (const JournalEntry& entry : entries) {
    if (entry.step == JournalStep::Move) {
      RemoveIfThere(entry.to);
    }
  }
}

// Whether the file a write was written down for is that write's (partial or whole): the
// last move of that name before it was taken (its backup name stands), or there was
// none and nothing stood there. A move written down but never taken left the file that
// stood there in its place, and that file stays.
bool WrittenThere(const std::vector<JournalEntry>& entries, std::size_t create) {
  const JournalEntry& written = entries[create];
  for (std::size_t at = create; at-- > 0;) {
    const JournalEntry& entry = entries[at];
    if (entry.step == JournalStep::Move && SamePath(entry.from.c_str(), written.from.c_str())) {
      return SamePath(entry.from.c_str(), entry.to.c_str()) || Exists(entry.to);
    }
  }
  return true;
}

// One step back. A move is undone only when its backup stands and its own name is free:
// a move that was written down but never taken leaves the file where it was.
bool TakeBackStep(const std::vector<JournalEntry>& entries, std::size_t at, WindowHandle window) {
  const JournalEntry& entry = entries[at];
  switch (entry.step) {
    case JournalStep::Create:
      if (WrittenThere(entries, at)) {
        RemoveIfThere(entry.from);
      }
      return true;
    case JournalStep::Folder:
      RemoveFolder(entry.from.c_str());
      return true;
    case JournalStep::Move:
      // Never taken, or a source used under its backup name: nothing to put back.
      if (SamePath(entry.from.c_str(), entry.to.c_str()) || !Exists(entry.to)) {
        return true;
      }
      // Something stands at the own name that could not be taken away first: the file
      // stays under its backup name, and the user learns where.
      if (!Exists(entry.from) && RenameFile(entry.to.c_str(), entry.from.c_str())) {
        return true;
      }
      break;
    case JournalStep::Commit:
      return true;
  }
  char text[kPathBufferSize + 160];
  std::snprintf(text, sizeof text, kTextTakeBackFailed, entry.to.c_str());
  ShowWarningOk(window, text, kTextFileOpenError);
  return false;
}

bool TakeBackEntries(const std::vector<JournalEntry>& entries, WindowHandle window) {
  bool whole = true;
  for (std::size_t at = entries.size(); at-- > 0;) {
    whole = TakeBackStep(entries, at, window) && whole;
  }
  return whole;
}

}  // namespace

bool OpenJournal(RunJournal* journal, const char* folder) {
  journal->path = JournalPath(folder);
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

bool NoteStep(RunJournal* journal, JournalStep step, const char* from, const char* to) {
  return NoteSteps(journal, {{step, from, to}});
}

bool IsKeptBackup(const RunJournal& journal, const char* path) {
  for (const JournalEntry& entry : journal.entries) {
    if (entry.step == JournalStep::Move && SamePath(entry.to.c_str(), path)) {
      return true;
    }
  }
  return false;
}

bool CommitJournal(RunJournal* journal) {
  if (!NoteStep(journal, JournalStep::Commit, "")) {
    return false;
  }
  CloseJournal(journal);
  RemoveBackups(journal->entries);
  RemoveIfThere(journal->path);
  journal->entries.clear();
  return true;
}

bool TakeBackJournal(RunJournal* journal, WindowHandle window) {
  CloseJournal(journal);
  if (!TakeBackEntries(journal->entries, window)) {
    return false;
  }
  RemoveIfThere(journal->path);
  journal->entries.clear();
  return true;
}

LeftJournal SettleLeftJournal(const char* folder, WindowHandle window) {
  const std::string path = JournalPath(folder);
  std::vector<JournalEntry> entries;
  if (!ReadJournal(path, &entries)) {
    return LeftJournal::None;
  }
  if (!entries.empty() && entries.back().step == JournalStep::Commit) {
    RemoveBackups(entries);
    RemoveIfThere(path);
    return LeftJournal::Finished;
  }
  if (!TakeBackEntries(entries, window)) {
    return LeftJournal::Stuck;
  }
  RemoveIfThere(path);
  return LeftJournal::TakenBack;
}
