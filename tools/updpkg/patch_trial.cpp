#include "tools/updpkg/patch_trial.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "package/extended_package.h"
#include "package/names.h"
#include "package/package_format.h"
#include "restore/restore_run.h"
#include "tools/builder/name_encoding.h"
#include "tools/builder/tool_files.h"
#include "ui/user_interface.h"

namespace {

// ---- no one in front of the screen ---------------------------------------------------
// Every box is written down; a question is answered so that the run goes on (the trial
// sees what follows), and the file dialog is cancelled: a source the folder lacks is
// never looked for elsewhere.
struct TrialUser {
  std::vector<std::string> boxes;
};

int NoteOk(void* context, WindowHandle, const char* text, const char* caption) {
  static_cast<TrialUser*>(context)->boxes.push_back(std::string(caption) + ": " + text);
  return kAnswerOk;
}
int NoteYesNo(void* context, WindowHandle, const char* text, const char* caption) {
  static_cast<TrialUser*>(context)->boxes.push_back(std::string(caption) + ": " + text);
  return kAnswerYes;
}
int CancelDialog(void*, SourceDialogRecord*) {
  return 0;
}
void IgnoreLine(void*, WindowHandle, int, int, const char*, int) {}

// ---- the packages, as the patcher hands them to its engine -------------------------------
const std::uint8_t* BytesOf(const std::vector<std::uint8_t>* bytes, std::int32_t* size) {
  *size = bytes != nullptr ? static_cast<std::int32_t>(bytes->size()) : 0;
  return bytes != nullptr && !bytes->empty() ? bytes->data() : nullptr;
}
const std::uint8_t* LockPackage(void* context, std::int32_t* size) {
  return BytesOf(static_cast<const TrialInputs*>(context)->package, size);
}
const std::uint8_t* LockSums(void* context, std::int32_t* size) {
  return BytesOf(static_cast<const TrialInputs*>(context)->sums, size);
}
const std::uint8_t* LockExtended(void* context, std::int32_t* size) {
  return BytesOf(static_cast<const TrialInputs*>(context)->extended, size);
}
const std::uint8_t* LockTitle(void* context, std::int32_t* size) {
  const std::string& title = static_cast<const TrialInputs*>(context)->title;
  *size = static_cast<std::int32_t>(title.size());
  return title.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(title.data());
}
void ReleasePackage(void*) {}
void CloseMainWindow(void*, WindowHandle, const RunSummary&) {}

// ---- the folders -------------------------------------------------------------------------
using Listing = std::map<std::string, FoundFile>;
using Folders = std::set<std::string>;

// The files below `root`, and with `folders` its folders too (empty ones among them).
bool List(const std::string& root, Listing* listing, std::string* error,
          Folders* folders = nullptr) {
  std::vector<FoundFile> files;
  std::vector<std::string> notes;
  std::vector<std::string> found;
  if (!WalkFolder(root, &files, &notes, error, nullptr, &found)) {
    return false;
  }
  for (const FoundFile& file : files) {
    (*listing)[file.name] = file;
  }
  if (folders != nullptr) {
    folders->insert(found.begin(), found.end());
  }
  return true;
}

// Makes the folders of a package name below `root`, each where a separator ends one, read
// by characters: the second byte of a double-byte character (表 is 95 5C) is no separator.
bool MakeFoldersOf(const std::string& root, const std::string& name) {
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = NameCharLength(name.c_str() + at, Cp932LeadByte);
    if (length == 1 && name[at] == '\\' &&
        !MakeHostFolder(JoinHostPath(root, name.substr(0, at)))) {
      return false;
    }
    at += length;
  }
  return true;
}

bool CopyTree(const std::string& from, const Listing& files, const std::string& to,
              const std::set<std::string>& leftInPlace, std::string* error) {
  for (const auto& entry : files) {
    // Every folder is made, the file or not: a record that writes into a folder the
    // started version has must find it there, as it would in the user's folder.
    if (!MakeFoldersOf(to, entry.first)) {
      *error = "cannot make the folders of " + JoinHostPath(to, entry.first);
      return false;
    }
    if (leftInPlace.count(entry.first) == 0 &&
        !CopyHostFile(JoinHostPath(from, entry.first), JoinHostPath(to, entry.first),
                      entry.second.modifiedTime, error)) {
      return false;
    }
  }
  return true;
}

// ---- the files no record can reach -------------------------------------------------------
// The engine opens, moves and deletes only the names its records give (sources, targets,
// files retired, folders made), their "$" backups and its journal, and never lists a
// folder. A file of the started version that none of these names reaches comes out of the
// restore as it went in, so the trial leaves it where it lies and compares it there: it
// is not copied.

// The key under which a file is matched with the names of the records. It errs towards
// matching, since a file matched needlessly is merely copied: Windows matches names
// regardless of case (its rules reach into double-byte letters), drops the dots and
// blanks that end a component and reads '/' as '\'; so the key folds ASCII letters,
// drops those, takes every double-byte character for one and the same and reads both
// separators as '\'. False for a name whose file its spelling does not tell: a component
// of dots and blanks alone ("." and ".." among them), or a '~' (a short name may stand for
// any long one).
bool NameKey(const std::string& name, std::string* key) {
  key->clear();
  std::string component;
  for (std::size_t at = 0; at <= name.size();) {
    const std::size_t length =
        at < name.size() ? NameCharLength(name.c_str() + at, Cp932LeadByte) : 1;
    const char byte = at < name.size() ? name[at] : '\\';
    if (length == 1 && (byte == '\\' || byte == '/')) {
      if (component.empty()) {
        at += length;
        continue;
      }
      while (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
        component.pop_back();
      }
      if (component.empty()) {
        return false;
      }
      *key += (key->empty() ? "" : "\\") + component;
      component.clear();
    } else if (length == 2) {
      component += '\x80';
    } else if (byte == '~') {
      return false;
    } else {
      component += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
    }
    at += length;
  }
  return !key->empty();
}

// Whether a record's name reaches the file of `key`: names it, one of its folders, or a
// file below it (a folder of the started version that a record takes for a file). In a
// key every '\' separates folders: no double-byte character is left in it.
bool Reached(const std::set<std::string>& reached, const std::string& key) {
  for (std::size_t end = key.size(); end != std::string::npos; end = key.rfind('\\', end - 1)) {
    if (reached.count(key.substr(0, end)) != 0) {
      return true;
    }
    if (end == 0) {
      break;
    }
  }
  const auto below = reached.lower_bound(key + '\\');
  return below != reached.end() && below->compare(0, key.size() + 1, key + '\\') == 0;
}

// Whether two files of the same size hold the same bytes, read side by side.
bool SameBytes(const std::string& a, const std::string& b, std::int64_t size) {
  HostFileReader first;
  HostFileReader second;
  std::string error;
  if (!OpenHostFileReader(a, size, &first, &error)) {
    return false;
  }
  if (!OpenHostFileReader(b, size, &second, &error)) {
    CloseHostFileReader(&first);
    return false;
  }
  constexpr std::int32_t kPiece = 1 << 20;
  std::unique_ptr<std::uint8_t[]> left(new std::uint8_t[kPiece]);
  std::unique_ptr<std::uint8_t[]> right(new std::uint8_t[kPiece]);
  bool same = true;
  for (std::int64_t at = 0; same && at < size; at += kPiece) {
    const auto piece = static_cast<std::int32_t>(size - at < kPiece ? size - at : kPiece);
    same = ReadHostFileAt(first, at, left.get(), piece) &&
           ReadHostFileAt(second, at, right.get(), piece) &&
           std::equal(left.get(), left.get() + piece, right.get());
  }
  CloseHostFileReader(&first);
  CloseHostFileReader(&second);
  return same;
}

// Calls `visit` with the header of every record of both packages and whether the record
// rebuilds a file (the extended package also makes folders and retires files).
template <typename Visit>
void ForEachRecord(const TrialInputs& inputs, Visit visit) {
  const std::vector<std::uint8_t>& package = *inputs.package;
  if (!package.empty()) {
    const auto size = static_cast<std::int32_t>(package.size());
    RecordTable table;
    ScanPackage(package.data(), size, &table);
    for (std::int32_t row = 0; row < table.count; ++row) {
      RecordHeader header;
      if (ReadRecordHeader(package.data(), size, table.offsets[row], &header)) {
        visit(header, true);
      }
    }
  }
  if (inputs.extended != nullptr && !inputs.extended->empty()) {
    const auto size = static_cast<std::int32_t>(inputs.extended->size());
    ExtendedTable table;
    if (ScanExtendedPackage(inputs.extended->data(), size, &table) == ExtendedProblem::None) {
      for (std::int32_t offset : table.offsets) {
        ExtendedRecord record;
        if (ReadExtendedRecord(inputs.extended->data(), size, offset, &record) ==
            ExtendedProblem::None) {
          visit(record.header, record.kind == ExtendedKind::Rebuild);
        }
      }
    }
  }
}

// The targets of the records whose source the started folder lacks.
std::set<std::string> UntriedTargets(const TrialInputs& inputs, const Listing& start,
                                     std::vector<std::string>* untried) {
  std::set<std::string> targets;
  ForEachRecord(inputs, [&](const RecordHeader& header, bool rebuild) {
    if (rebuild && HasSource(header) && start.count(header.sourceName) == 0) {
      targets.insert(header.targetName);
      untried->push_back(std::string(header.targetName) + " (its source " + header.sourceName +
                         " is not in the folder)");
    }
  });
  return targets;
}

// The files of the started version the trial compares where they lie: those no record's
// name reaches, at them, above or below them. A folder holding a "$" name (a backup or
// the journal of an earlier run, which the engine may take up) or a package with a name
// whose file its spelling does not tell is copied whole.
std::set<std::string> FilesLeftInPlace(const TrialInputs& inputs, const Listing& start) {
  std::set<std::string> reached;
  bool whole = false;
  ForEachRecord(inputs, [&](const RecordHeader& header, bool) {
    for (const char* name : {header.targetName, header.sourceName}) {
      std::string key;
      if (name[0] != '\0' && NameKey(name, &key)) {
        reached.insert(key);
      } else if (name[0] != '\0') {
        whole = true;
      }
    }
  });
  std::set<std::string> left;
  for (const auto& entry : start) {
    const std::string& name = entry.first;
    std::string key;
    if (whole || !NameKey(name, &key) ||
        name[LastComponentStart(name.c_str(), NameSeparators::Package, Cp932LeadByte)] == '$') {
      return {};
    }
    if (!Reached(reached, key)) {
      left.insert(name);
    }
  }
  return left;
}

// Whether the restored file holds the expected bytes (their sizes are equal). Two names
// of one file hold them without a read: an old file left in place that the new folder
// shares through a link.
bool SameContents(const std::string& restoredPath, const FoundFile& restored,
                  const std::string& expectedPath, const FoundFile& expected) {
  return SameFile(restored.identity, expected.identity) ||
         SameBytes(restoredPath, expectedPath, expected.size);
}

// `restored` holds the files of the trial's folder `result` and those of the started
// version left where they lay, named in `inPlace`.
void Compare(const std::string& result, const Listing& restored,
             const std::set<std::string>& inPlace, const std::string& startDir,
             const std::string& expectedDir, const Listing& expected, const Listing& start,
             const TrialInputs& inputs, const std::set<std::string>& untried, TrialReport* report) {
  for (const auto& entry : expected) {
    const std::string shown = TerminalName(entry.first);
    const auto found = restored.find(entry.first);
    const std::string expectedPath = JoinHostPath(expectedDir, entry.first);
    const std::string restoredPath =
        JoinHostPath(inPlace.count(entry.first) != 0 ? startDir : result, entry.first);
    std::string why;
    if (found == restored.end()) {
      why = "missing";
    } else if (found->second.size != entry.second.size) {
      why = "holds " + std::to_string(found->second.size) + " bytes, not " +
            std::to_string(entry.second.size);
    } else if (found->second.modifiedTime != entry.second.modifiedTime) {
      why = "has another time";
    } else if (!SameContents(restoredPath, found->second, expectedPath, entry.second)) {
      why = "holds other bytes";
    }
    if (why == "has another time" && inputs.timeOnlySkipped && start.count(entry.first) != 0 &&
        start.at(entry.first).modifiedTime == found->second.modifiedTime &&
        SameContents(restoredPath, found->second, expectedPath, entry.second)) {
      report->staying.push_back(shown + " (its old time: --skip-time-only)");
    } else if (why.empty()) {
      report->equalFiles += 1;
    } else if (untried.count(entry.first) == 0) {
      report->differing.push_back(shown + ": " + why);
    }
  }
  for (const auto& entry : restored) {
    if (expected.count(entry.first) != 0) {
      continue;
    }
    if (start.count(entry.first) != 0) {
      report->staying.push_back(TerminalName(entry.first) + " (no record retires it)");
    } else {
      report->differing.push_back(TerminalName(entry.first) + ": left behind by the restore");
    }
  }
}

// The folders, empty or not, as the files are: each of the expected version's there, and
// none that the restore made or left beside them.
void CompareFolders(const Folders& restored, const Folders& expected, const Folders& start,
                    TrialReport* report) {
  for (const std::string& folder : expected) {
    if (restored.count(folder) != 0) {
      report->equalFolders += 1;
    } else {
      report->differing.push_back(TerminalName(folder) + "\\: folder missing");
    }
  }
  for (const std::string& folder : restored) {
    if (expected.count(folder) != 0) {
      continue;
    }
    if (start.count(folder) != 0) {
      report->staying.push_back(TerminalName(folder) + "\\ (no record drops the folder)");
    } else {
      report->differing.push_back(TerminalName(folder) + "\\: folder left behind by the restore");
    }
  }
}

}  // namespace

TrialReport TryPatch(const std::string& startDir, const std::string& expectedDir,
                     const TrialInputs& inputs, bool keepResult) {
  const double began = ElapsedSeconds();
  TrialReport report;
  Listing start;
  Listing expected;
  Folders startFolders;
  Folders expectedFolders;
  std::string folder;
  if (!List(startDir, &start, &report.error, &startFolders) ||
      !List(expectedDir, &expected, &report.error, &expectedFolders) ||
      !MakeTrialFolder(&folder, &report.error)) {
    return report;
  }
  std::string engineFolder;
  const std::string product = JoinHostPath(folder, "");
  // The kept result is the version users will have, whole: the undo is built from it.
  const std::set<std::string> leftInPlace =
      keepResult ? std::set<std::string>() : FilesLeftInPlace(inputs, start);
  if (!CopyTree(startDir, start, folder, leftInPlace, &report.error)) {
    RemoveHostTree(folder);
    return report;
  }
  // Empty folders too: a record may drop one, and the restore must find it as the user's
  // folder has it.
  for (const std::string& name : startFolders) {
    if (!MakeFoldersOf(folder, name + "\\")) {
      report.error = "cannot make the folder " + JoinHostPath(folder, name);
      RemoveHostTree(folder);
      return report;
    }
  }
  if (!EngineFolderPath(product, &engineFolder) || engineFolder.size() >= kBaseFolderSize) {
    report.error = "the trial's folder " + folder + " cannot be handed to the restorer";
    RemoveHostTree(folder);
    return report;
  }
  const std::set<std::string> untried = UntriedTargets(inputs, start, &report.untried);

  TrialUser user;
  InstallUserInterface({&user, NoteOk, NoteYesNo, CancelDialog, IgnoreLine});
  RunShell shell = {const_cast<TrialInputs*>(&inputs),
                    LockPackage,
                    ReleasePackage,
                    CloseMainWindow,
                    LockSums,
                    LockTitle};
  shell.lockExtended = LockExtended;
  // The trial proves what the restore makes; its folder is thrown away, so the flushes
  // that make a user's run safe from a power cut would only cost time here.
  shell.flushWrites = false;
  static int window;
  const RunSummary summary = RunRestore(&window, shell, engineFolder.c_str());

  // Everything but the final box tells of a question or a failure.
  if (!user.boxes.empty()) {
    user.boxes.pop_back();
  }
  report.boxes = user.boxes;
  Listing restored;
  Folders restoredFolders;
  if (!List(folder, &restored, &report.error, &restoredFolders)) {
    RemoveHostTree(folder);
    return report;
  }
  std::set<std::string> inPlace;
  for (const std::string& name : leftInPlace) {
    if (restored.emplace(name, start.at(name)).second) {
      inPlace.insert(name);
    }
  }
  Compare(folder, restored, inPlace, startDir, expectedDir, expected, start, inputs, untried,
          &report);
  CompareFolders(restoredFolders, expectedFolders, startFolders, &report);
  report.passed = !summary.refused && report.differing.empty() &&
                  (report.boxes.empty() || !report.untried.empty());
  report.seconds = ElapsedSeconds() - began;
  if (keepResult && report.passed) {
    report.resultFolder = folder;
  } else {
    RemoveHostTree(folder);
  }
  return report;
}

void PrintTrialReport(const TrialReport& report, const char* what, const char* version) {
  if (!report.error.empty()) {
    std::printf("%s: not tried: %s\n", what, report.error.c_str());
    return;
  }
  for (const std::string& line : report.untried) {
    std::printf("%s: untried: %s\n", what, line.c_str());
  }
  for (const std::string& line : report.staying) {
    std::printf("%s: stays: %s\n", what, line.c_str());
  }
  for (std::string line : report.boxes) {
    for (char& byte : line) {
      byte = byte == '\n' ? ' ' : byte;
    }
    std::printf("%s: the restorer said: %s\n", what, TerminalName(line).c_str());
  }
  for (const std::string& line : report.differing) {
    std::printf("%s: differs: %s\n", what, line.c_str());
  }
  if (report.passed) {
    // Folders are named where the version has any: the line of a flat product stays.
    std::string folders;
    if (report.equalFolders > 0) {
      folders = " and " + std::to_string(report.equalFolders) +
                (report.equalFolders == 1 ? " folder" : " folders");
    }
    std::printf("%s: tested: %d %s%s equal to the %s version (%.2f s)\n", what,
                static_cast<int>(report.equalFiles), report.equalFiles == 1 ? "file" : "files",
                folders.c_str(), version, report.seconds);
  } else {
    std::printf("%s: the trial failed\n", what);
  }
}
