#include "restore/kept_files.h"

#include <cstdio>
#include <cstring>

#include "restore/record_work.h"
#include "ui/texts.h"

namespace {

// The targets a run holds open at most before it puts them on the disk: few enough for
// any limit on open files, enough that one commit of the file system serves many; and
// their bytes, past which a batch's lines would wait too long.
constexpr std::size_t kHeldTargetLimit = 64;
constexpr std::int64_t kHeldByteLimit = std::int64_t{16} << 20;

bool IsPlanned(const KeptFiles& kept, const char* path) {
  for (const std::string& planned : kept.planned) {
    if (SamePath(planned.c_str(), path)) {
      return true;
    }
  }
  return false;
}

// Whether a file may be kept at `path`: nothing stands there (a file, a folder, a link),
// no record uses it, nothing is kept there, and it is not the journal.
bool IsFree(const KeptFiles& kept, const char* path) {
  FileStatus status;
  return !StatFile(path, &status) && !IsPlanned(kept, path) && !IsKeptBackup(kept.journal, path) &&
         !SamePath(kept.journal.path.c_str(), path);
}

}  // namespace

const ForeseenFile* FindForeseen(const KeptFiles& kept, const char* path) {
  for (auto file = kept.foreseen.rbegin(); file != kept.foreseen.rend(); ++file) {
    if (SamePath(file->path.c_str(), path)) {
      return &*file;
    }
  }
  return nullptr;
}

void Foresee(KeptFiles* kept, const ForeseenFile& file) {
  kept->foreseen.push_back(file);
}

void PlanPath(KeptFiles* kept, const char* path) {
  kept->planned.emplace_back(path);
}

bool ChooseKeptName(const KeptFiles& kept, const char* usual, char* out) {
  for (int number = 1; number < 1000; ++number) {
    const int length = number == 1 ? std::snprintf(out, kPathBufferSize, "%s", usual)
                                   : std::snprintf(out, kPathBufferSize, "%s$%d", usual, number);
    if (length >= kPathBufferSize) {
      return false;
    }
    if (IsFree(kept, out)) {
      return true;
    }
  }
  return false;
}

bool ChooseJournalName(const KeptFiles& kept, const char* folder, std::string* name) {
  for (int number = 0; number < kJournalNameCount; ++number) {
    const std::string path = std::string(folder) + JournalName(number);
    FileStatus status;
    if (!StatFile(path.c_str(), &status) && !IsPlanned(kept, path.c_str())) {
      *name = JournalName(number);
      return true;
    }
  }
  return false;
}

bool NoteStepsOrTell(RestoreRun* run, const std::vector<JournalEntry>& steps) {
  if (NoteSteps(&run->Kept->journal, steps)) {
    return true;
  }
  ShowWarningOk(run->Window, kTextCannotOpenFile, run->Kept->journal.path.c_str());
  return false;
}

JournalEntry StepOf(const RestoreRun& run, JournalStep step, const char* fromPath,
                    const char* toPath) {
  // Every path of a record is its base folder followed by a name.
  const std::size_t base = std::strlen(run.BaseFolder);
  const auto nameOf = [base](const char* path) {
    return path == nullptr ? std::string() : std::string(path + base);
  };
  return {step, run.BaseFolder, nameOf(fromPath), nameOf(toPath)};
}

bool HoldTarget(RestoreRun* run, StreamFile target, std::int64_t size, const std::string& shownName,
                const char* lineName) {
  if (run->Kept == nullptr || !run->FlushWrites || !PlatformMovesOpenFiles()) {
    return false;
  }
  run->Kept->held.push_back({target, size, shownName, lineName});
  return true;
}

void HoldLine(RestoreRun* run, const std::string& lineName) {
  if (run->Kept->held.empty()) {
    DrawRestoredLine(run, lineName.c_str());
  } else {
    run->Kept->held.push_back({kNoStream, 0, lineName, lineName});
  }
}

bool FlushHeldTargets(RestoreRun* run, std::string* failedName) {
  // Every write-back started first: the file system then takes the whole batch into one
  // commit, and the flushes after the first find their blocks on the way.
  for (const HeldTarget& held : run->Kept->held) {
    if (held.file != kNoStream) {
      StreamStartWriteBack(held.file);
    }
  }
  bool flushed = true;
  for (const HeldTarget& held : run->Kept->held) {
    if (flushed && held.file != kNoStream && !FlushStream(held.file)) {
      flushed = false;
      *failedName = held.shownName;
    }
    if (flushed) {
      DrawRestoredLine(run, held.lineName.c_str());
    }
    if (held.file != kNoStream) {
      CloseStream(held.file);
    }
  }
  run->Kept->held.clear();
  return flushed;
}

bool BatchIsFull(const KeptFiles& kept) {
  std::int64_t bytes = 0;
  for (const HeldTarget& held : kept.held) {
    bytes += held.size;
  }
  return kept.held.size() >= kHeldTargetLimit || bytes >= kHeldByteLimit;
}

void DropHeldTargets(KeptFiles* kept) {
  for (const HeldTarget& held : kept->held) {
    if (held.file != kNoStream) {
      CloseStream(held.file);
    }
  }
  kept->held.clear();
}
