#include "tools/builder/build_plan.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <set>

#include "package/names.h"
#include "package/package_format.h"
#include "tools/builder/name_encoding.h"

// Where the folders of a package name end: each '\' that is not the second byte of a
// double-byte character (表 and ソ end in 0x5C).
std::vector<std::size_t> FolderSeparators(const std::string& name) {
  std::vector<std::size_t> separators;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (Cp932LeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
      ++i;
    } else if (name[i] == '\\') {
      separators.push_back(i);
    }
  }
  return separators;
}

FileIndex IndexFiles(const std::vector<FoundFile>& files) {
  FileIndex index;
  for (const FoundFile& file : files) {
    index[file.name] = &file;
  }
  return index;
}

bool FitsTime(std::int64_t time) {
  return time >= INT32_MIN && time <= INT32_MAX;
}

namespace {

// The fixed package alone: the restorer of the fixed format writes files but makes no
// folders, and a package cannot delete files; say which files that leaves as they are.
void WarnOfFoldersAndDroppedFiles(const BuildOptions& options, const FileIndex& oldFiles,
                                  const FileIndex& newFiles,
                                  const std::map<std::string, std::size_t>& consumed,
                                  const std::vector<Planned>& plan,
                                  std::vector<std::string>* warnings) {
  // A new file in a folder that the old version lacks can only be restored where the user
  // made that folder first.
  std::set<std::string> oldFolders;
  for (const auto& entry : oldFiles) {
    for (const std::size_t at : FolderSeparators(entry.first)) {
      oldFolders.insert(entry.first.substr(0, at));
    }
  }
  std::set<std::string> missingFolders;
  for (const Planned& planned : plan) {
    const std::string& name = planned.target->name;
    const std::vector<std::size_t> separators = FolderSeparators(name);
    if (separators.empty()) {
      continue;
    }
    const std::string folder = name.substr(0, separators.back());
    if (oldFolders.count(folder) == 0 && missingFolders.insert(folder).second) {
      warnings->push_back(options.newDir + " has files in the folder " + TerminalName(folder) +
                          ", which " + options.oldDir +
                          " lacks: the restorer makes no folders, so their records fail "
                          "unless that folder exists in the product folder");
    }
  }
  for (const auto& [name, file] : oldFiles) {
    if (newFiles.count(name) == 0 && consumed.count(name) == 0) {
      warnings->push_back(options.oldDir + " has " + TerminalName(name) + ", which " +
                          options.newDir +
                          " lacks: a package cannot delete files, so it stays as it is");
    }
  }
}

// Whether the restorer would take `name` as a name in the product folder.
bool RecordNameFits(const std::string& name) {
  return name.size() <= kNameFieldSize - 1 && IsSafeRelativeName(name.c_str(), Cp932LeadByte) &&
         CheckWindowsName(name.c_str(), Cp932LeadByte).problem == WindowsNameProblem::None;
}

// The extended package: every folder of a new file that the old version lacks (as Windows
// compares names, so that "Data" is the old "data"), each of its parents before it, and
// every old file that the new version lacks and no record consumes.
void PlanFolders(const BuildOptions& options, const FileIndex& oldFiles, const FileIndex& newFiles,
                 const std::map<std::string, std::size_t>& consumed,
                 const std::vector<Planned>& plan, FolderPlan* folders,
                 std::vector<std::string>* warnings) {
  std::set<std::string> oldFolders;
  for (const auto& entry : oldFiles) {
    for (const std::size_t at : FolderSeparators(entry.first)) {
      oldFolders.insert(WindowsNameKey(entry.first.substr(0, at)));
    }
  }
  // Byte order puts a folder before the folders inside it, whose names it begins.
  std::set<std::string> made;
  std::set<std::string> madeKeys;
  for (const Planned& planned : plan) {
    const std::string& name = planned.target->name;
    for (const std::size_t at : FolderSeparators(name)) {
      const std::string folder = name.substr(0, at);
      const std::string key = WindowsNameKey(folder);
      if (oldFolders.count(key) == 0 && madeKeys.insert(key).second) {
        made.insert(folder);
      }
    }
  }
  folders->newFolders.assign(made.begin(), made.end());
  // Retiring runs after every record; on Windows a name that a record wrote (a --map's
  // target "a.txt" where the old version has "A.txt") is that new file, and retiring it
  // would take the file the patch had just made.
  std::map<std::string, std::string> written;
  for (const Planned& planned : plan) {
    written.emplace(WindowsNameKey(planned.target->name), planned.target->name);
  }
  for (const auto& [name, file] : oldFiles) {
    if (newFiles.count(name) != 0 || consumed.count(name) != 0) {
      continue;
    }
    const auto writer = written.find(WindowsNameKey(name));
    if (writer != written.end()) {
      warnings->push_back(options.oldDir + " has " + TerminalName(name) + ", which " +
                          options.newDir + " lacks: on Windows the record of " +
                          TerminalName(writer->second) +
                          " writes over it; elsewhere it stays as it is");
      continue;
    }
    if (!RecordNameFits(name)) {
      warnings->push_back(options.oldDir + " has " + TerminalName(name) + ", which " +
                          options.newDir +
                          " lacks: the restorer would not take its name, so it stays as it is");
      continue;
    }
    folders->retired.push_back(file);
  }
}

// A file new under its name may be an old file that moved: a release renames a program's
// main script and leaves a small stub under the old name. Without a source its record is
// the whole file compressed; from the old file it is the differences. Candidates are old
// files of the same extension and about the same size that the new version drops, or
// keeps as a file at most a quarter of the size (its record then carries no source and
// comes after, since this record consumes the old file). The one whose bytes hold most of
// the new file's samples is taken, if it holds at least half of them.
constexpr std::int64_t kMovedFileMinimum = 64 * 1024;
constexpr std::int64_t kMovedFileMaximum = 64 * 1024 * 1024;
constexpr int kMovedSamples = 64;
constexpr std::size_t kMovedCandidates = 4;
constexpr std::size_t kMovedSampleLength = 64;

std::string ExtensionKey(const std::string& name) {
  const std::size_t start =
      LastComponentStart(name.c_str(), NameSeparators::Package, Cp932LeadByte);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot < start ? std::string() : WindowsNameKey(name.substr(dot));
}

// How many of the samples of `target` occur somewhere in `source`.
int SamplesFound(const std::vector<std::uint8_t>& target, const std::vector<std::uint8_t>& source) {
  int found = 0;
  const std::size_t span = target.size() - kMovedSampleLength;
  for (int i = 0; i < kMovedSamples; ++i) {
    const std::size_t at = span / (kMovedSamples - 1) * static_cast<std::size_t>(i);
    // Horspool's skips: a sample that is not there costs a read of the source in steps of
    // up to its length, not a compare at every byte.
    const std::boyer_moore_horspool_searcher sample(target.begin() + at,
                                                    target.begin() + at + kMovedSampleLength);
    const auto hit = std::search(source.begin(), source.end(), sample);
    found += hit != source.end() ? 1 : 0;
  }
  return found;
}

bool PlanMovedSources(const BuildOptions& options, const FileIndex& oldFiles,
                      const FileIndex& newFiles, const std::map<std::string, std::size_t>& produced,
                      const PlanReader& reader, std::map<std::string, std::size_t>* consumed,
                      std::vector<Planned>* plan, std::string* error) {
  std::set<const FoundFile*> moved;  // the targets given a source here
  for (Planned& planned : *plan) {
    const FoundFile& target = *planned.target;
    if (planned.source != nullptr || planned.mapped || target.size < kMovedFileMinimum ||
        target.size > kMovedFileMaximum) {
      continue;
    }
    // The few closest in size are searched, so that a release of many like files costs
    // a bounded number of reads per new file.
    std::vector<const FoundFile*> candidates;
    for (const auto& [name, file] : oldFiles) {
      const auto kept = newFiles.find(name);
      if (consumed->count(name) == 0 && produced.count(name) == 0 &&
          file->size >= target.size / 2 && file->size <= target.size * 2 &&
          file->size <= kMovedFileMaximum && ExtensionKey(name) == ExtensionKey(target.name) &&
          (kept == newFiles.end() || kept->second->size * 4 <= file->size)) {
        candidates.push_back(file);
      }
    }
    if (candidates.empty()) {
      continue;
    }
    const auto distance = [&](const FoundFile* file) {
      return file->size > target.size ? file->size - target.size : target.size - file->size;
    };
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [&](const FoundFile* a, const FoundFile* b) { return distance(a) < distance(b); });
    candidates.resize(std::min<std::size_t>(candidates.size(), kMovedCandidates));
    std::vector<std::uint8_t> targetBytes;
    if (!reader.read(reader.context, true, target, kMovedFileMaximum, &targetBytes, error)) {
      return false;
    }
    // A file cut short since it was listed has too few bytes to sample; its record's own
    // read reports the change.
    if (targetBytes.size() < static_cast<std::size_t>(kMovedFileMinimum)) {
      continue;
    }
    const FoundFile* best = nullptr;
    int bestFound = kMovedSamples / 2 - 1;
    for (const FoundFile* file : candidates) {
      std::vector<std::uint8_t> sourceBytes;
      if (!reader.read(reader.context, false, *file, kMovedFileMaximum, &sourceBytes, error)) {
        return false;
      }
      const int found = SamplesFound(targetBytes, sourceBytes);
      if (found > bestFound) {
        best = file;
        bestFound = found;
      }
    }
    if (best == nullptr) {
      continue;
    }
    (*consumed)[best->name] = options.maps.size();
    for (Planned& other : *plan) {
      if (other.source == best && !other.mapped) {
        other.source = nullptr;
      }
    }
    planned.source = best;
    planned.mapped = true;
    moved.insert(planned.target);
  }
  // Each moved file's record comes before the record that writes its source's name anew:
  // right after the --map pairs, which lead the plan.
  std::stable_partition(plan->begin() + static_cast<std::ptrdiff_t>(options.maps.size()),
                        plan->end(),
                        [&](const Planned& planned) { return moved.count(planned.target) != 0; });
  return true;
}

}  // namespace

// The order of the records: the mapped pairs first, as given, because each consumes its
// source and a later record may produce a file under that name; then every other file
// of the new folder by name.
bool PlanRecords(const BuildOptions& options, const FileIndex& oldFiles, const FileIndex& newFiles,
                 const PlanReader& reader, std::vector<Planned>* plan, FolderPlan* folders,
                 std::vector<std::string>* warnings, std::string* error) {
  std::map<std::string, std::size_t> consumed;  // old name -> map that consumes it
  std::map<std::string, std::size_t> produced;  // new name -> map that produces it
  for (std::size_t i = 0; i < options.maps.size(); ++i) {
    const NameMap& map = options.maps[i];
    const std::string given =
        "--map " + TerminalName(map.oldName) + "=" + TerminalName(map.newName);
    const auto source = oldFiles.find(map.oldName);
    const auto target = newFiles.find(map.newName);
    if (source == oldFiles.end()) {
      *error = given + ": " + options.oldDir + " has no file " + TerminalName(map.oldName);
      return false;
    }
    if (target == newFiles.end()) {
      *error = given + ": " + options.newDir + " has no file " + TerminalName(map.newName);
      return false;
    }
    if (consumed.count(map.oldName) != 0) {
      *error =
          given + ": " + TerminalName(map.oldName) + " is already the source of an earlier --map";
      return false;
    }
    if (produced.count(map.newName) != 0) {
      *error =
          given + ": " + TerminalName(map.newName) + " is already the target of an earlier --map";
      return false;
    }
    // The restorer checks a source against the old file's size and time; once an earlier
    // record has written a new file under that name the check would fail.
    if (produced.count(map.oldName) != 0) {
      *error = given + ": " + TerminalName(map.oldName) +
               " is written by an earlier --map, so this record would find the new file; "
               "give this --map first";
      return false;
    }
    consumed[map.oldName] = i;
    produced[map.newName] = i;
    plan->push_back({target->second, source->second, true});
  }
  // An old file whose name differs from a new one only as Windows does not tell apart
  // (readme.txt and README.txt) is that file renamed: on Windows the new name replaces it.
  std::map<std::string, const FoundFile*> oldByKey;
  for (const auto& [name, file] : oldFiles) {
    if (newFiles.count(name) == 0 && consumed.count(name) == 0) {
      oldByKey.emplace(WindowsNameKey(name), file);
    }
  }
  for (const auto& [name, file] : newFiles) {
    if (produced.count(name) != 0) {
      continue;
    }
    const auto source = oldFiles.find(name);
    if (source != oldFiles.end() && consumed.count(name) == 0) {
      plan->push_back({file, source->second, false});
      continue;
    }
    const auto renamed = oldByKey.find(WindowsNameKey(name));
    if (source == oldFiles.end() && renamed != oldByKey.end()) {
      consumed[renamed->second->name] = options.maps.size();
      plan->push_back({file, renamed->second, true});
      oldByKey.erase(renamed);
      continue;
    }
    plan->push_back({file, nullptr, false});
  }
  if (options.fixedOnly) {
    WarnOfFoldersAndDroppedFiles(options, oldFiles, newFiles, consumed, *plan, warnings);
  } else {
    if (!PlanMovedSources(options, oldFiles, newFiles, produced, reader, &consumed, plan, error)) {
      return false;
    }
    PlanFolders(options, oldFiles, newFiles, consumed, *plan, folders, warnings);
  }
  return true;
}

namespace {

bool ReadFromFolders(void* context, bool fromNew, const FoundFile& file, std::int64_t limit,
                     std::vector<std::uint8_t>* bytes, std::string* error) {
  const auto* options = static_cast<const BuildOptions*>(context);
  return ReadHostFileWhole(JoinHostPath(fromNew ? options->newDir : options->oldDir, file.name),
                           limit, bytes, error);
}

}  // namespace

PlanReader FolderReader(const BuildOptions& options) {
  return {&ReadFromFolders, const_cast<BuildOptions*>(&options)};
}

bool CheckNoWindowsTwins(const std::string& folder, const std::vector<FoundFile>& files,
                         std::string* error, std::vector<WindowsTwins>* twins) {
  // Each folder on a file's path is a name too: "Data\a" and "data\b" would land in one
  // folder. One spelling per key; the same folder reached by many files is no twin.
  std::map<std::string, std::string> seen;
  // The pairs told: a folder pair is met again with every file below it.
  std::set<std::pair<std::string, std::string>> told;
  for (const FoundFile& file : files) {
    const std::string& name = file.name;
    for (std::size_t at = 0; at <= name.size(); ++at) {
      if (at < name.size() && Cp932LeadByte(static_cast<unsigned char>(name[at]))) {
        ++at;
        continue;
      }
      if (at < name.size() && name[at] != '\\') {
        continue;
      }
      const std::string spelling = name.substr(0, at);
      const auto [found, inserted] = seen.emplace(WindowsNameKey(spelling), spelling);
      if (inserted || found->second == spelling) {
        continue;
      }
      const std::string& first = std::min(found->second, spelling);
      const std::string& second = std::max(found->second, spelling);
      if (told.empty()) {
        *error = folder + " has both " + TerminalName(first) + " and " + TerminalName(second) +
                 ", which Windows takes as one name (names are compared without regard to "
                 "case); rename one of them and build again";
      }
      if (twins == nullptr) {
        return false;
      }
      if (told.emplace(first, second).second) {
        twins->push_back({first, second});
      }
    }
  }
  return told.empty();
}

void PlanFolderChanges(const std::vector<std::string>& oldFolders,
                       const std::vector<std::string>& newFolders, FolderPlan* folders) {
  std::set<std::string> oldKeys;
  for (const std::string& folder : oldFolders) {
    oldKeys.insert(WindowsNameKey(folder));
  }
  std::set<std::string> newKeys;
  for (const std::string& folder : newFolders) {
    newKeys.insert(WindowsNameKey(folder));
  }
  // Byte order puts a folder before the folders inside it, whose names it begins.
  std::set<std::string> made(folders->newFolders.begin(), folders->newFolders.end());
  std::set<std::string> madeKeys;
  for (const std::string& folder : made) {
    madeKeys.insert(WindowsNameKey(folder));
  }
  for (const std::string& folder : newFolders) {
    if (oldKeys.count(WindowsNameKey(folder)) == 0 &&
        madeKeys.insert(WindowsNameKey(folder)).second) {
      made.insert(folder);
    }
  }
  folders->newFolders.assign(made.begin(), made.end());
  std::set<std::string> dropped;
  for (const std::string& folder : oldFolders) {
    if (newKeys.count(WindowsNameKey(folder)) == 0) {
      dropped.insert(folder);
    }
  }
  folders->droppedFolders.assign(dropped.rbegin(), dropped.rend());
}
