#include "restore/whole_run.h"

#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"
#include "restore/record_restore.h"
#include "ui/texts.h"

namespace {

// The names a box lists at most; the rest are counted.
constexpr std::size_t kListedNames = 10;
// A file takes whole clusters; the journal one more.
constexpr std::int64_t kCluster = 4096;
// The targets a run holds open at most before it puts them on the disk: few enough for
// any limit on open files, enough that one commit of the file system serves many; and
// their bytes, past which a batch's lines would wait too long.
constexpr std::size_t kHeldTargetLimit = 64;
constexpr std::int64_t kHeldByteLimit = std::int64_t{16} << 20;

std::string ListOf(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < kListedNames; ++i) {
    list += names[i];
    list += '\n';
  }
  if (names.size() > kListedNames) {
    char more[64];
    std::snprintf(more, sizeof more, kTextMoreFiles, static_cast<int>(names.size() - kListedNames));
    list += more;
    list += '\n';
  }
  if (!list.empty()) {
    list.pop_back();
  }
  return list;
}

// "360 KB", "12.5 MB": a size as the boxes show it, in units of 2^10 and 2^20 bytes;
// the room needed rounded up, the room there is down, so that the two never read alike.
std::string SizeText(std::int64_t bytes, bool roundUp) {
  char text[48];
  if (bytes < (std::int64_t{1} << 20)) {
    const std::int64_t kilobytes = (bytes + (roundUp ? 1023 : 0)) >> 10;
    std::snprintf(text, sizeof text, "%lld KB", static_cast<long long>(kilobytes));
  } else {
    const std::int64_t tenths = (bytes * 10 + (roundUp ? (1 << 20) - 1 : 0)) >> 20;
    std::snprintf(text, sizeof text, "%lld.%lld MB", static_cast<long long>(tenths / 10),
                  static_cast<long long>(tenths % 10));
  }
  return text;
}

std::string FailedFileLine(const std::string& name) {
  char text[kPathBufferSize + 64];
  std::snprintf(text, sizeof text, kTextFailedFile, name.c_str());
  return text;
}

struct Ending {
  RunEnding outcome;
  std::string why;  // nothing changed: why; files left out: their list
};

void ShowEnding(const RestoreRun& run, WindowHandle window, const Ending& ending) {
  char caption[kProductNameLimit + 32];
  std::snprintf(caption, sizeof caption, kTextFinalCaption, run.ProductName);
  std::string text;
  switch (ending.outcome) {
    case RunEnding::AllRestored:
    case RunEnding::AsAlways:
      text = kTextFinished;
      break;
    case RunEnding::NothingChanged:
    case RunEnding::Stopped: {
      std::vector<char> buffer(ending.why.size() + 256);
      std::snprintf(buffer.data(), buffer.size(), kTextNothingChanged, ending.why.c_str());
      text = buffer.data();
      break;
    }
    case RunEnding::LeftOut: {
      std::vector<char> buffer(ending.why.size() + 256);
      std::snprintf(buffer.data(), buffer.size(), kTextLeftOut, ending.why.c_str());
      text = buffer.data();
      break;
    }
  }
  ShowWarningOk(window, text.c_str(), caption);
}

// Asks whether to go on without the files whose sources were cancelled; true when the
// user said No. Only No stops, as at every question of the restorer: a box that could
// not be shown lets the run go on.
bool StopsWithout(WindowHandle window, const std::vector<std::string>& leftOut) {
  const std::string list = ListOf(leftOut);
  std::vector<char> text(list.size() + 512);
  std::snprintf(text.data(), text.size(), kTextLeftOutQuestion, list.c_str());
  return AskWarningYesNo(window, text.data(), kTextContinueCaption) == kAnswerNo;
}

// The room the second pass needs: every target written while every source still stands
// under its backup name.
bool RoomIsShort(const std::vector<RecordPlan>& plans, const char* folder, std::string* why) {
  std::int64_t needed = kCluster;
  for (const RecordPlan& plan : plans) {
    if (plan.state == FirstPass::Ready) {
      needed += (plan.newSize + kCluster - 1) / kCluster * kCluster;
    }
  }
  std::int64_t free = 0;
  if (!FreeSpace(folder, &free) || free >= needed) {
    return false;
  }
  char text[256];
  std::snprintf(text, sizeof text, kTextSpaceShort, SizeText(needed, true).c_str(),
                SizeText(free, false).c_str());
  *why = text;
  return true;
}

// Puts every held target on the disk, closes it and draws its line; false, with the first
// that could not be put there named, when one could not (the rest are closed all the same,
// their lines never drawn).
bool FlushHeldTargets(RestoreRun* run, WindowHandle window, std::string* failedName) {
  // Every write-back started first: the file system then takes the whole batch into one
  // commit, and the flushes after the first find their blocks on the way.
  for (const HeldTarget& held : run->Whole->held) {
    if (held.file != kNoStream) {
      StreamStartWriteBack(held.file);
    }
  }
  bool flushed = true;
  for (const HeldTarget& held : run->Whole->held) {
    if (flushed && held.file != kNoStream && !FlushStream(held.file)) {
      flushed = false;
      *failedName = held.shownName;
    }
    if (flushed) {
      DrawRestoredLine(run, window, held.lineName.c_str());
    }
    if (held.file != kNoStream) {
      CloseStream(held.file);
    }
  }
  run->Whole->held.clear();
  return flushed;
}

bool BatchIsFull(const WholeRun& whole) {
  std::int64_t bytes = 0;
  for (const HeldTarget& held : whole.held) {
    bytes += held.size;
  }
  return whole.held.size() >= kHeldTargetLimit || bytes >= kHeldByteLimit;
}

// Closes the held targets of a run that goes back: they are removed, not flushed.
void DropHeldTargets(WholeRun* whole) {
  for (const HeldTarget& held : whole->held) {
    if (held.file != kNoStream) {
      CloseStream(held.file);
    }
  }
  whole->held.clear();
}

// A record or a flush failed once files had changed: the held targets are closed, every
// step is taken back, and the final box names the file.
Ending TakeAllBack(RestoreRun* run, WindowHandle window, RunSummary* summary,
                   const std::string& failedName) {
  summary->failed += 1;
  DropHeldTargets(run->Whole);
  TakeBackJournal(&run->Whole->journal, window);
  return {RunEnding::NothingChanged, FailedFileLine(failedName)};
}

// Every record of the run in its order: the fixed package's, then the extended package's.
std::vector<RecordRef> RecordsOf(const RestoreRun& run) {
  std::vector<RecordRef> refs;
  for (std::int32_t row = 0; row < run.RecordTable.count; ++row) {
    refs.push_back({false, row});
  }
  for (std::int32_t row = 0; row < run.ExtendedRecords.count; ++row) {
    refs.push_back({true, row});
  }
  return refs;
}

Ending RunBothPasses(RestoreRun* run, WindowHandle window, const char* startFolder,
                     RunSummary* summary) {
  const std::vector<RecordRef> refs = RecordsOf(*run);
  std::vector<RecordPlan> plans(refs.size());
  std::vector<std::string> leftOut;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    summary->attempted += 1;
    plans[i].state = CheckRecordFirst(run, window, refs[i], &plans[i]);
    if (plans[i].state == FirstPass::Failed) {
      summary->failed += 1;
      return {RunEnding::NothingChanged, FailedFileLine(plans[i].shownName)};
    }
    if (plans[i].state == FirstPass::LeftOut) {
      leftOut.push_back(plans[i].shownName);
    }
  }
  summary->failed = static_cast<std::int32_t>(leftOut.size());
  if (!leftOut.empty() && StopsWithout(window, leftOut)) {
    summary->interrupted = true;
    return {RunEnding::Stopped, kTextStoppedByUser};
  }
  std::string why;
  if (RoomIsShort(plans, startFolder, &why)) {
    return {RunEnding::NothingChanged, why};
  }

  RunJournal& journal = run->Whole->journal;
  journal.flushes = run->FlushWrites;
  bool anyReady = false;
  for (const RecordPlan& plan : plans) {
    anyReady = anyReady || plan.state == FirstPass::Ready;
  }
  if (anyReady && !OpenJournal(&journal, startFolder)) {
    summary->failed += 1;
    ShowWarningOk(window, kTextCannotOpenFile, journal.path.c_str());
    return {RunEnding::NothingChanged, FailedFileLine(kJournalName)};
  }
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const RecordPlan& plan = plans[i];
    if (plan.state == FirstPass::Done && plan.rebuilds) {
      // After the lines of the targets still held, as the records come.
      if (run->Whole->held.empty()) {
        DrawRestoredLine(run, window, plan.shownName.c_str());
      } else {
        run->Whole->held.push_back({kNoStream, 0, plan.shownName, plan.shownName});
      }
    }
    if (plan.state != FirstPass::Ready) {
      continue;
    }
    if (RestorePlannedRecord(run, window, refs[i], plan) != 0) {
      return TakeAllBack(run, window, summary, plan.shownName);
    }
    std::string unflushed;
    if (BatchIsFull(*run->Whole) && !FlushHeldTargets(run, window, &unflushed)) {
      return TakeAllBack(run, window, summary, unflushed);
    }
  }
  // Every target on the disk before the commit lets the backups go.
  std::string unflushed;
  if (!FlushHeldTargets(run, window, &unflushed)) {
    return TakeAllBack(run, window, summary, unflushed);
  }
  if (anyReady && !CommitJournal(&journal)) {
    ShowWarningOk(window, kTextCannotOpenFile, journal.path.c_str());
    TakeBackJournal(&journal, window);
    return {RunEnding::NothingChanged, FailedFileLine(kJournalName)};
  }
  if (!leftOut.empty()) {
    return {RunEnding::LeftOut, ListOf(leftOut)};
  }
  return {RunEnding::AllRestored, ""};
}

}  // namespace

const ForeseenFile* FindForeseen(const WholeRun& whole, const char* path) {
  for (auto file = whole.foreseen.rbegin(); file != whole.foreseen.rend(); ++file) {
    if (SamePath(file->path.c_str(), path)) {
      return &*file;
    }
  }
  return nullptr;
}

void Foresee(WholeRun* whole, const ForeseenFile& file) {
  whole->foreseen.push_back(file);
}

bool ChooseKeptBackup(const RestoreRun* run, const char* usual, const char* target, bool freeOnly,
                      const char* avoid, char* out) {
  FileStatus status;
  for (int number = 1; number < 1000; ++number) {
    const int length = number == 1 ? std::snprintf(out, kPathBufferSize, "%s", usual)
                                   : std::snprintf(out, kPathBufferSize, "%s$%d", usual, number);
    if (length >= kPathBufferSize) {
      return false;
    }
    const bool taken = IsKeptBackup(run->Whole->journal, out) || SamePath(out, target) ||
                       SamePath(out, avoid) || ((number > 1 || freeOnly) && StatFile(out, &status));
    if (!taken) {
      return true;
    }
  }
  return false;
}

bool ClearKeptPlace(WindowHandle window, const char* backup) {
  ClearFileAttributes(backup);
  RemoveFile(backup);
  FileStatus status;
  if (StatFile(backup, &status)) {
    ShowWarningOk(window, backup, kTextFileOpenError);
    return false;
  }
  return true;
}

bool HoldTarget(RestoreRun* run, StreamFile target, std::int64_t size, const std::string& shownName,
                const char* lineName) {
  if (run->Whole == nullptr || !run->FlushWrites || !PlatformMovesOpenFiles()) {
    return false;
  }
  run->Whole->held.push_back({target, size, shownName, lineName});
  return true;
}

bool NoteStepsOrTell(RestoreRun* run, WindowHandle window, const std::vector<JournalEntry>& steps) {
  if (NoteSteps(&run->Whole->journal, steps)) {
    return true;
  }
  ShowWarningOk(window, kTextCannotOpenFile, run->Whole->journal.path.c_str());
  return false;
}

RunSummary RunAllOrNothing(RestoreRun* run, WindowHandle window, const char* startFolder) {
  WholeRun whole;
  run->Whole = &whole;
  RunSummary summary = {0, 0, false, false};
  Ending ending;
  // A run killed before: its journal says whether it had finished (its backups go) or
  // not (every step is taken back); the folder is then one version, whole, and this run
  // starts from there.
  if (SettleLeftJournal(startFolder, window) == LeftJournal::Stuck) {
    ending = {RunEnding::NothingChanged, FailedFileLine(kJournalName)};
  } else {
    ending = RunBothPasses(run, window, startFolder, &summary);
  }
  summary.outcome = ending.outcome;
  ShowEnding(*run, window, ending);
  run->Whole = nullptr;
  return summary;
}
