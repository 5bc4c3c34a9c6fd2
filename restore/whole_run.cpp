#include "restore/whole_run.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "restore/kept_files.h"
#include "restore/record_work.h"
#include "restore/run_journal.h"
#include "restore/source_location.h"
#include "restore/whole_passes.h"
#include "ui/texts.h"

namespace {

// The names a box lists at most; the rest are counted.
constexpr std::size_t kListedNames = 10;
// A file takes whole clusters; the journal one more.
constexpr std::int64_t kCluster = 4096;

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

std::string Formatted(const char* format, const std::string& a, const std::string& b = "") {
  std::vector<char> text(std::strlen(format) + a.size() + b.size() + 1);
  std::snprintf(text.data(), text.size(), format, a.c_str(), b.c_str());
  return text.data();
}

std::string FailedFileLine(const std::string& name) {
  return Formatted(kTextFailedFile, name);
}

// What a take-back could not put back, a line each: where each file's contents are.
std::string LeftBehindList(const std::vector<LeftBehind>& left) {
  std::vector<std::string> lines;
  for (const LeftBehind& item : left) {
    switch (item.kind) {
      case LeftBehindKind::AtBackup:
        lines.push_back(Formatted(kTextLeftAtBackup, item.path, item.backup));
        break;
      case LeftBehindKind::NewFile:
        lines.push_back(Formatted(kTextNewFileStays, item.path));
        break;
      case LeftBehindKind::NewFolder:
        lines.push_back(Formatted(kTextNewFolderStays, item.path));
        break;
    }
  }
  return ListOf(lines);
}

struct Ending {
  RunEnding outcome;
  std::string why;  // nothing changed: why; files left out: their list; not taken back: what
};

// A failure whose take-back put everything back changed nothing; one that could not is
// told as it is, with where each file is, and the journal stays for the next run.
Ending TakenBack(const std::vector<LeftBehind>& left, const std::string& cause) {
  if (left.empty()) {
    return {RunEnding::NothingChanged, cause};
  }
  return {RunEnding::NotTakenBack, LeftBehindList(left) + (cause.empty() ? "" : "\n" + cause)};
}

void ShowEnding(const RestoreRun& run, const Ending& ending) {
  if (ending.outcome == RunEnding::Busy) {
    ShowWarningOk(run.Window, kTextAnotherRun, kTextAnotherRunCaption);
    return;
  }
  std::string text;
  switch (ending.outcome) {
    case RunEnding::AllRestored:
    case RunEnding::AsAlways:
    case RunEnding::Busy:
      text = FinishedText(run);
      if (!ending.why.empty()) {
        text += "\n" + ending.why;
      }
      break;
    case RunEnding::AlreadyRestored:
      text = AlreadyDoneText(run);
      break;
    case RunEnding::NothingChanged:
    case RunEnding::Stopped:
      text = Formatted(kTextNothingChanged, ending.why);
      break;
    case RunEnding::LeftOut:
      text = Formatted(kTextLeftOut, ending.why);
      break;
    case RunEnding::NotTakenBack:
      text = Formatted(kTextNotTakenBack, ending.why);
      break;
  }
  ShowWarningOk(run.Window, text.c_str(), run.Caption);
}

// Asks whether to go on without the files whose sources were cancelled; true when the
// user said No. Only No stops, as at every question of the restorer: a box that could
// not be shown lets the run go on.
bool StopsWithout(WindowHandle window, const std::vector<std::string>& leftOut) {
  return AskWarningYesNo(window, Formatted(kTextLeftOutQuestion, ListOf(leftOut)).c_str(),
                         kTextContinueCaption) == kAnswerNo;
}

// ---- the folders the run works in -------------------------------------------------

struct ClaimedFolder {
  std::string folder;
  FolderClaim claim;
};

enum class Claim { Ready, Settled, Busy, Stuck };

// Claims `folder` for this run, unless it has already, and settles whatever journals a
// killed run left there (Settled: one was found and the folder is one version again;
// Stuck: `left` says what could not be put back).
Claim ClaimFolderForRun(std::vector<ClaimedFolder>* claimed, const char* folder,
                        std::vector<LeftBehind>* left) {
  for (const ClaimedFolder& held : *claimed) {
    if (SamePath(held.folder.c_str(), folder)) {
      return Claim::Ready;
    }
  }
  FolderClaim claim = kNoClaim;
  // A folder that cannot be known is worked in as it always was: the claim guards
  // against a second run, and without it the run is what it was before there was one.
  if (ClaimFolder(folder, &claim) == ClaimResult::Busy) {
    return Claim::Busy;
  }
  claimed->push_back({folder, claim});
  switch (SettleLeftJournals(folder, left)) {
    case LeftJournal::None:
      return Claim::Ready;
    case LeftJournal::Finished:
    case LeftJournal::TakenBack:
      return Claim::Settled;
    case LeftJournal::Stuck:
      return Claim::Stuck;
  }
  return Claim::Ready;
}

void ReleaseFolders(const std::vector<ClaimedFolder>& claimed) {
  for (const ClaimedFolder& held : claimed) {
    ReleaseFolder(held.claim);
  }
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

// The room the second pass needs on each drive that receives targets: every target
// written while every source still stands under its backup name, and the journal.
bool RoomIsShort(const std::vector<RecordPlan>& plans, const std::string& journalFolder,
                 std::string* why) {
  std::vector<std::pair<std::string, std::int64_t>> needs;
  const auto need = [&needs](const std::string& folder, std::int64_t bytes) {
    for (auto& entry : needs) {
      if (SamePath(entry.first.c_str(), folder.c_str())) {
        entry.second += bytes;
        return;
      }
    }
    needs.push_back({folder, bytes});
  };
  need(journalFolder, kCluster);
  for (const RecordPlan& plan : plans) {
    if (plan.state == FirstPass::Ready) {
      need(plan.baseFolder, (plan.newSize + kCluster - 1) / kCluster * kCluster);
    }
  }
  for (const auto& entry : needs) {
    std::int64_t free = 0;
    if (FreeSpace(entry.first.c_str(), &free) && free < entry.second) {
      char text[256];
      std::snprintf(text, sizeof text, kTextSpaceShort, SizeText(entry.second, true).c_str(),
                    SizeText(free, false).c_str());
      *why = text;
      return true;
    }
  }
  return false;
}

// A record or a flush failed once files had changed: the held targets are closed, every
// step is taken back, and the final box names the file.
Ending TakeAllBack(RestoreRun* run, RunSummary* summary, const std::string& failedName) {
  summary->failed += 1;
  DropHeldTargets(run->Kept);
  return TakenBack(TakeBackJournal(&run->Kept->journal), FailedFileLine(failedName));
}

// The first pass over every record: nothing on the disk changes. A folder the dialog
// moves the run to is claimed and settled before the run looks further; where a killed
// run's journal was settled there, the record is checked again.
Ending CheckEveryRecord(RestoreRun* run, std::vector<ClaimedFolder>* claimed,
                        const std::vector<RecordRef>& refs, std::vector<RecordPlan>* plans,
                        std::vector<std::string>* leftOut, RunSummary* summary) {
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const std::size_t foreseen = run->Kept->foreseen.size();
    const std::size_t planned = run->Kept->planned.size();
    RecordPlan& plan = (*plans)[i];
    plan = RecordPlan{};
    plan.state = CheckRecordFirst(run, refs, i, &plan);
    std::vector<LeftBehind> left;
    switch (ClaimFolderForRun(claimed, run->BaseFolder, &left)) {
      case Claim::Ready:
        break;
      case Claim::Busy:
        return {RunEnding::Busy, ""};
      case Claim::Stuck:
        return TakenBack(left, "");
      case Claim::Settled:
        run->Kept->foreseen.resize(foreseen);
        run->Kept->planned.resize(planned);
        --i;
        continue;
    }
    summary->attempted += 1;
    if (plan.state == FirstPass::Failed) {
      summary->failed += 1;
      return {RunEnding::NothingChanged, FailedFileLine(plan.shownName)};
    }
    if (plan.state == FirstPass::LeftOut) {
      leftOut->push_back(plan.shownName);
    }
  }
  return {RunEnding::AllRestored, ""};
}

// A folder without a single file of the product (a patcher started in the folder it was
// downloaded to) is no place to write the release's new files: the user is asked once
// where the product is, and the run goes on there, or changes nothing.
Ending FindTheProduct(RestoreRun* run, std::vector<ClaimedFolder>* claimed,
                      const std::vector<RecordRef>& refs) {
  std::vector<std::string> sourceNames;
  if (AnyProductFileThere(run, refs, &sourceNames)) {
    return {RunEnding::AllRestored, ""};
  }
  if (AskWarningYesNo(
          run->Window,
          Formatted(kTextNotTheProductsFolder, run->ProductName, run->ProductName).c_str(),
          run->Caption) != kAnswerYes ||
      !ChooseProductFolder(run, sourceNames)) {
    return {RunEnding::NothingChanged, kTextNoProductFolder};
  }
  std::vector<LeftBehind> left;
  switch (ClaimFolderForRun(claimed, run->BaseFolder, &left)) {
    case Claim::Busy:
      return {RunEnding::Busy, ""};
    case Claim::Stuck:
      return TakenBack(left, "");
    case Claim::Ready:
    case Claim::Settled:
      break;
  }
  return {RunEnding::AllRestored, ""};
}

Ending RunBothPasses(RestoreRun* run, std::vector<ClaimedFolder>* claimed, RunSummary* summary) {
  const std::vector<RecordRef> refs = RecordsOf(*run);
  std::vector<RecordPlan> plans(refs.size());
  std::vector<std::string> leftOut;
  const Ending found = FindTheProduct(run, claimed, refs);
  if (found.outcome != RunEnding::AllRestored) {
    return found;
  }
  const Ending checked = CheckEveryRecord(run, claimed, refs, &plans, &leftOut, summary);
  EndCheckProgress(run->Window);
  if (checked.outcome != RunEnding::AllRestored) {
    return checked;
  }
  summary->failed = static_cast<std::int32_t>(leftOut.size());
  if (!leftOut.empty() && StopsWithout(run->Window, leftOut)) {
    summary->interrupted = true;
    return {RunEnding::Stopped, kTextStoppedByUser};
  }
  // The journal lives where the targets are written: the first record's folder.
  const RecordPlan* first = nullptr;
  for (const RecordPlan& plan : plans) {
    if (first == nullptr && plan.state == FirstPass::Ready) {
      first = &plan;
    }
  }
  std::string why;
  if (first != nullptr && RoomIsShort(plans, first->baseFolder, &why)) {
    return {RunEnding::NothingChanged, why};
  }

  RunJournal& journal = run->Kept->journal;
  journal.flushes = run->FlushWrites;
  std::string journalName;
  if (first != nullptr &&
      (!ChooseJournalName(*run->Kept, first->baseFolder.c_str(), &journalName) ||
       !OpenJournal(&journal, first->baseFolder.c_str(), journalName))) {
    summary->failed += 1;
    const std::string name = journalName.empty() ? JournalName(0) : journalName;
    ShowWarningOk(run->Window, kTextCannotOpenFile, (first->baseFolder + name).c_str());
    return {RunEnding::NothingChanged, FailedFileLine(name)};
  }
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const RecordPlan& plan = plans[i];
    if (plan.state == FirstPass::Done && plan.rebuilds) {
      // After the lines of the targets still held, as the records come.
      HoldLine(run, plan.shownName);
    }
    if (plan.state != FirstPass::Ready) {
      continue;
    }
    if (RestorePlannedRecord(run, refs[i], plan) != 0) {
      return TakeAllBack(run, summary, plan.shownName);
    }
    std::string unflushed;
    if (BatchIsFull(*run->Kept) && !FlushHeldTargets(run, &unflushed)) {
      return TakeAllBack(run, summary, unflushed);
    }
  }
  // Every target on the disk before the commit lets the backups go.
  std::string unflushed;
  if (!FlushHeldTargets(run, &unflushed)) {
    return TakeAllBack(run, summary, unflushed);
  }
  if (first != nullptr && !CommitJournal(&journal)) {
    ShowWarningOk(run->Window, kTextCannotOpenFile, journal.path.c_str());
    return TakenBack(TakeBackJournal(&journal), FailedFileLine(journal.path));
  }
  for (const std::string& folder : run->Kept->foldersToRemove) {
    RemoveFolder(folder.c_str());
    if (IsFolderPath(folder.c_str())) {
      run->Kept->foldersKept.push_back(folder);
    }
  }
  if (!leftOut.empty()) {
    return {RunEnding::LeftOut, ListOf(leftOut)};
  }
  if (!run->Kept->foldersKept.empty()) {
    return {RunEnding::AllRestored, Formatted(kTextFoldersKept, ListOf(run->Kept->foldersKept))};
  }
  return {first == nullptr ? RunEnding::AlreadyRestored : RunEnding::AllRestored, ""};
}

}  // namespace

RunSummary RunAllOrNothing(RestoreRun* run, const char* startFolder) {
  KeptFiles kept;
  run->Kept = &kept;
  RunSummary summary = {0, 0, false, false};
  std::vector<ClaimedFolder> claimed;
  Ending ending;
  // One run per folder: a second start while the first works (a double click while the
  // check shows nothing) would take the first run's journal for a killed run's. A run
  // killed before left its journal: it says whether that run had finished (its backups
  // go) or not (every step is taken back); the folder is then one version, whole, and
  // this run starts from there.
  std::vector<LeftBehind> left;
  switch (ClaimFolderForRun(&claimed, startFolder, &left)) {
    case Claim::Busy:
      ending = {RunEnding::Busy, ""};
      break;
    case Claim::Stuck:
      ending = TakenBack(left, "");
      break;
    case Claim::Ready:
    case Claim::Settled:
      ending = RunBothPasses(run, &claimed, &summary);
      break;
  }
  summary.outcome = ending.outcome;
  ShowEnding(*run, ending);
  ReleaseFolders(claimed);
  run->Kept = nullptr;
  return summary;
}
