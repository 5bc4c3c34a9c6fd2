#include "restore/source_location.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "fileio/fileio.h"
#include "package/names.h"
#include "restore/paths.h"
#include "restore/restore_state.h"
#include "ui/texts.h"

SourceCheck CheckSourceFile(const char* path, std::int32_t size, std::int32_t time,
                            std::int32_t* actualTime) {
  FileStatus status;
  if (!StatFile(path, &status)) {
    return SourceCheck::Missing;
  }
  if (actualTime != nullptr) {
    *actualTime = status.modifiedTime;
  }
  if (status.size != size) {
    return SourceCheck::SizeDiffers;
  }
  if (!TimesMatch(time, status.modifiedTime)) {
    return SourceCheck::TimeDiffers;
  }
  return SourceCheck::Match;
}

namespace {

// "2024/03/01 10:00": a time stamp as the user's clock reads it (the runtime's local
// time, "TZ" included, as the file list shows it).
void DateText(std::int32_t time, char* text, std::size_t size) {
  const std::time_t seconds = time;
  const std::tm* local = std::localtime(&seconds);
  if (local == nullptr || std::strftime(text, size, "%Y/%m/%d %H:%M", local) == 0) {
    std::snprintf(text, size, "%d", static_cast<int>(time));
  }
}

// The time-stamp question, answered Yes only by Yes. A run with a checksum table shows
// dates; without one the box is what it always was, in seconds.
bool AcceptTimeStamp(const RestoreRun* run, const char* sourceName, std::int32_t required,
                     std::int32_t given) {
  char text[160];
  if (run->Checksums != nullptr) {
    char requiredText[32];
    char givenText[32];
    DateText(required, requiredText, sizeof requiredText);
    DateText(given, givenText, sizeof givenText);
    std::snprintf(text, sizeof text, kTextTimeStampDates, requiredText, givenText);
  } else {
    std::snprintf(text, sizeof text, kTextTimeStampQuestion, static_cast<int>(required),
                  static_cast<int>(given));
  }
  return AskWarningYesNo(run->Window, text, sourceName) == kAnswerYes;
}

}  // namespace

namespace {

// Whether a file of the right size and time is also the expected version (always,
// without checksums). A large file shows how far its check has got, by the source's name.
bool IsExpectedVersion(const RestoreRun* run, const char* path, const char* sourceName,
                       std::int32_t size, RecordChecksums* sums) {
  if (sums == nullptr) {
    return true;
  }
  sums->shown = {run->Window, sourceName};
  return SourceIsExpected(path, size, sums);
}

// The last component of a package name (after its last separator).
const char* LastComponentOf(const char* packageName, const RestoreRun* run) {
  return packageName + LastComponentStart(packageName, NameSeparators::Package, run->IsLeadByte);
}

// Opens the file dialog on `name` into the run's dialog buffer; false when the user
// cancelled it.
bool PickFile(RestoreRun* run, const char* name) {
  char* chosen = run->dialogFile;
  std::snprintf(chosen, kDialogFileBufferSize, "%s", name);
  run->SourceDialog.file = chosen;
  run->SourceDialog.maxFile = kDialogFileBufferSize;
  run->SourceDialog.title = kTextDialogTitle;
  if (OpenSourceDialog(&run->SourceDialog) == 0) {
    return false;
  }
  chosen[kDialogFileBufferSize - 1] = '\0';
  return true;
}

}  // namespace

bool LocateSource(RestoreRun* run, char* sourceName, std::int32_t size, std::int32_t time,
                  RecordChecksums* sums, bool* fromDialog) {
  const WindowHandle window = run->Window;
  char path[kPathBufferSize];
  // A path too long to compose cannot name an existing file: it is as good as missing.
  if (JoinPath(run->BaseFolder, sourceName, path, kPathBufferSize, run->IsLeadByte) &&
      CheckSourceFile(path, size, time, nullptr) == SourceCheck::Match) {
    if (IsExpectedVersion(run, path, sourceName, size, sums)) {
      return true;
    }
    // Size and time say nothing more: the user learns why the file is not taken.
    ShowWarningOk(window, kTextSourceVersionDiffers, sourceName);
  }
  char text[kSourceNameSize + kProductNameLimit + 128];
  std::snprintf(text, sizeof text, kTextSpecifySource, run->ProductName, sourceName);
  ShowWarningOk(window, text, sourceName);

  char* chosen = run->dialogFile;
  for (;;) {
    // Each pass starts again from the record's own name, never from a refused choice.
    if (!PickFile(run, sourceName)) {
      return false;
    }
    std::int32_t actualTime = 0;
    const SourceCheck check = CheckSourceFile(chosen, size, time, &actualTime);
    if (check == SourceCheck::Missing) {
      ShowWarningOk(window, kTextSourceNotFound, sourceName);
      continue;
    }
    if (check == SourceCheck::SizeDiffers) {
      ShowWarningOk(window, kTextSourceSizeDiffers, sourceName);
      continue;
    }
    if (check == SourceCheck::TimeDiffers && !AcceptTimeStamp(run, sourceName, time, actualTime)) {
      continue;
    }
    if (!IsExpectedVersion(run, chosen, sourceName, size, sums)) {
      ShowWarningOk(window, kTextSourceVersionDiffers, sourceName);
      continue;
    }
    char folder[kBaseFolderSize];
    char name[kSourceNameSize];
    if (!SplitChosenPath(chosen, folder, kBaseFolderSize, name, kSourceNameSize, run->IsLeadByte)) {
      ShowWarningOk(window, kTextSourceNotFound, sourceName);
      continue;
    }
    // A source in a subfolder of the product, picked in that subfolder, leaves the
    // base folder at the product's root: the record's target and every later record
    // are named from there.
    char root[kBaseFolderSize];
    char rootedName[kSourceNameSize];
    if (ProductRootOfChoice(sourceName, folder, name, root, kBaseFolderSize, rootedName,
                            kSourceNameSize, run->IsLeadByte)) {
      std::memcpy(folder, root, std::strlen(root) + 1);
      std::memcpy(name, rootedName, std::strlen(rootedName) + 1);
    }
    std::memcpy(run->BaseFolder, folder, std::strlen(folder) + 1);
    std::memcpy(sourceName, name, std::strlen(name) + 1);
    if (fromDialog != nullptr) {
      *fromDialog = true;
    }
    return true;
  }
}

bool ChooseProductFolder(RestoreRun* run, const std::vector<std::string>& sourceNames) {
  const char* chosen = run->dialogFile;
  if (!PickFile(run,
                sourceNames.empty() ? "" : LastComponentOf(sourceNames.front().c_str(), run))) {
    return false;
  }
  char folder[kBaseFolderSize];
  char name[kSourceNameSize];
  if (!SplitChosenPath(chosen, folder, kBaseFolderSize, name, kSourceNameSize, run->IsLeadByte)) {
    return false;
  }
  // The source the file is named like, in a subfolder of the product: the root is above.
  for (const std::string& sourceName : sourceNames) {
    char root[kBaseFolderSize];
    char rootedName[kSourceNameSize];
    if (SamePath(LastComponentOf(sourceName.c_str(), run), name) &&
        ProductRootOfChoice(sourceName.c_str(), folder, name, root, kBaseFolderSize, rootedName,
                            kSourceNameSize, run->IsLeadByte)) {
      std::memcpy(folder, root, std::strlen(root) + 1);
      break;
    }
  }
  std::memcpy(run->BaseFolder, folder, std::strlen(folder) + 1);
  return true;
}
