#include "tools/updpkg/package_build.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "package/apply_delta.h"
#include "package/checksum_table.h"
#include "package/names.h"
#include "package/package_format.h"
#include "tools/updpkg/build_checksums.h"
#include "tools/updpkg/name_encoding.h"
#include "tools/updpkg/record_header.h"
#include "tools/updpkg/tool_files.h"

namespace {

// Sizes, counts and offsets in a package are signed 32-bit: no file and no package
// may reach 2 GiB.
constexpr std::int64_t kSizeLimit = std::int64_t{1} << 31;

using FileIndex = std::map<std::string, const FoundFile*>;

struct Planned {
  const FoundFile* target;
  const FoundFile* source;  // null: no source
  bool mapped;
};

std::string NormaliseName(const std::string& name) {
  std::string result = name;
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (Cp932LeadByte(static_cast<unsigned char>(result[i])) && i + 1 < result.size()) {
      ++i;
    } else if (result[i] == '/') {
      result[i] = '\\';
    }
  }
  return result;
}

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

// The order of the records: the mapped pairs first, as given, because each consumes its
// source and a later record may produce a file under that name; then every other file
// of the new folder by name.
bool PlanRecords(const BuildOptions& options, const FileIndex& oldFiles, const FileIndex& newFiles,
                 std::vector<Planned>* plan, std::vector<std::string>* warnings,
                 std::string* error) {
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
  // The restorer writes files but makes no folders: a new file in a folder that the old
  // version lacks can only be restored where the user made that folder first.
  std::set<std::string> oldFolders;
  for (const auto& entry : oldFiles) {
    for (const std::size_t at : FolderSeparators(entry.first)) {
      oldFolders.insert(entry.first.substr(0, at));
    }
  }
  std::set<std::string> missingFolders;
  for (const Planned& planned : *plan) {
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
  return true;
}

// A name Windows cannot hold as a file: the restorer would refuse its record, so no
// package is made with it. The message names the file to rename and the rule it breaks.
bool CheckWindowsHolds(const std::string& folder, const std::string& name, std::string* error) {
  const WindowsNameCheck check = CheckWindowsName(name.c_str(), Cp932LeadByte);
  if (check.problem == WindowsNameProblem::None) {
    return true;
  }
  *error = JoinHostPath(folder, name) + ": Windows cannot hold the name " +
           TerminalName(name.substr(check.componentStart, check.componentLength)) + ", " +
           DescribeWindowsNameProblem(check.problem) + "; rename the file in " + folder +
           " and build again";
  return false;
}

// Two names of one folder that Windows takes as one file (they differ only in case, full-
// width letters included): one of them could not be restored beside the other.
bool CheckNoWindowsTwins(const std::string& folder, const std::vector<FoundFile>& files,
                         std::string* error) {
  std::map<std::string, const std::string*> seen;
  for (const FoundFile& file : files) {
    const auto [at, inserted] = seen.emplace(WindowsNameKey(file.name), &file.name);
    if (!inserted) {
      const std::string& first = std::min(*at->second, file.name);
      const std::string& second = std::max(*at->second, file.name);
      *error = folder + " has both " + TerminalName(first) + " and " + TerminalName(second) +
               ", which Windows takes as one file (names are compared without regard to "
               "case); rename one of them and build again";
      return false;
    }
  }
  return true;
}

bool CheckReadable(const std::string& folder, const FoundFile& file, std::string* error) {
  if (file.size >= kSizeLimit) {
    *error = JoinHostPath(folder, file.name) + " holds " + std::to_string(file.size) +
             " bytes; a package cannot hold files of 2 GiB or more";
    return false;
  }
  return true;
}

bool CheckRecordFields(const BuildOptions& options, const Planned& planned, std::string* error) {
  const std::string& target = planned.target->name;
  for (const std::string* name : {&target, planned.source ? &planned.source->name : nullptr}) {
    if (name == nullptr) {
      continue;
    }
    if (name->size() > kNameFieldSize - 1) {
      *error = "the name " + TerminalName(*name) + " has " + std::to_string(name->size()) +
               " bytes; a package holds names of at most 255 bytes";
      return false;
    }
    if (!IsSafeRelativeName(name->c_str(), Cp932LeadByte)) {
      *error = "the name " + TerminalName(*name) +
               " would not be accepted by the restorer (a drive, a colon or a "
               "'..' component)";
      return false;
    }
  }
  if (!CheckWindowsHolds(options.newDir, target, error) ||
      (planned.source != nullptr &&
       !CheckWindowsHolds(options.oldDir, planned.source->name, error))) {
    return false;
  }
  auto timeProblem = [&](const std::string& folder, const FoundFile& file) {
    *error = "the modification time of " + JoinHostPath(folder, file.name) + " (" +
             std::to_string(file.modifiedTime) +
             ") does not fit a package time stamp (signed 32-bit seconds since 1970, "
             "1901-12-13 to 2038-01-19)";
    return false;
  };
  if (!FitsTime(planned.target->modifiedTime)) {
    return timeProblem(options.newDir, *planned.target);
  }
  if (planned.source != nullptr && !FitsTime(planned.source->modifiedTime)) {
    return timeProblem(options.oldDir, *planned.source);
  }
  return true;
}

struct ProgressRelay {
  const BuildProgress& progress;
  std::int64_t base;
  static void OnDelta(void* context, std::int64_t done) {
    auto* relay = static_cast<ProgressRelay*>(context);
    if (relay->progress.onProgress != nullptr) {
      relay->progress.onProgress(relay->progress.context, relay->base + done);
    }
  }
};

// Makes the records into `output`; the caller commits or discards it.
bool WriteRecords(const BuildOptions& options, const std::vector<Planned>& plan,
                  const BuildProgress& progress, OutputFile* output, BuildReport* report) {
  std::vector<std::uint8_t> stream;
  std::uint8_t header[kRecordHeaderSize];
  ProgressRelay relay{progress, 0};
  const DeltaProgress deltaProgress{&ProgressRelay::OnDelta, &relay};
  for (const Planned& planned : plan) {
    const FoundFile& target = *planned.target;
    std::unique_ptr<std::uint8_t[]> newBytes;
    std::unique_ptr<std::uint8_t[]> oldBytes;
    if (!ReadHostFile(JoinHostPath(options.newDir, target.name), target.size, &newBytes,
                      &report->error)) {
      return false;
    }
    if (planned.source != nullptr &&
        !ReadHostFile(JoinHostPath(options.oldDir, planned.source->name), planned.source->size,
                      &oldBytes, &report->error)) {
      return false;
    }
    relay.base = report->newBytes;
    report->newBytes += target.size;
    // A file that is the same under the same name needs no record, unless its time
    // changed: left alone, the restored folder would keep the old time, and the next
    // patch, built against the new version, would question the file.
    const bool sameBytes =
        !planned.mapped && planned.source != nullptr && planned.source->size == target.size &&
        std::memcmp(newBytes.get(), oldBytes.get(), static_cast<std::size_t>(target.size)) == 0;
    const bool timeOnly = sameBytes && planned.source->modifiedTime != target.modifiedTime;
    if (sameBytes && (!timeOnly || options.skipTimeOnly)) {
      ProgressRelay::OnDelta(&relay, target.size);
      continue;
    }
    if (!CheckRecordFields(options, planned, &report->error)) {
      return false;
    }
    if (static_cast<std::int32_t>(report->records.size()) == kMaxRecords) {
      report->error =
          "more than 100 records would be needed (the restorer uses only the first "
          "100); split the update into several packages";
      return false;
    }
    const DeltaInput input{newBytes.get(), target.size, oldBytes.get(),
                           planned.source ? planned.source->size : 0, planned.source != nullptr};
    if (options.blockSize == 1) {
      BuildByteOps(input, deltaProgress, &stream);
    } else {
      BuildBlockOps(input, deltaProgress, &stream);
    }
    const std::int64_t recordSize = kRecordHeaderSize + static_cast<std::int64_t>(stream.size());
    if (report->packageSize + recordSize >= kSizeLimit) {
      report->error = "the package would reach 2 GiB, more than a package can hold (at " +
                      TerminalName(target.name) + ")";
      return false;
    }
    // The same test the restorer makes before it touches a file: a record that fails it
    // is a fault of this tool, never something to ship.
    const RecordFields fields{
        target.name,
        static_cast<std::int32_t>(target.size),
        static_cast<std::int32_t>(target.modifiedTime),
        planned.source ? planned.source->name : std::string(),
        planned.source ? static_cast<std::int32_t>(planned.source->size) : 0,
        planned.source ? static_cast<std::int32_t>(planned.source->modifiedTime) : 0,
        static_cast<std::int32_t>(stream.size())};
    const SourceImage image{
        nullptr, planned.source ? planned.source->size + kSourceImageMargin : kSourceImageMargin};
    const DeltaResult check = ApplyDelta(stream.data(), fields.opStreamLength, image,
                                         TargetImage{nullptr, fields.newSize});
    if (check.problem != RecordProblem::None) {
      report->error = "internal error: the record for " + TerminalName(target.name) +
                      " is malformed (" + DescribeRecordProblem(check.problem) + ")";
      return false;
    }
    EncodeRecordHeader(fields, header);
    if (!WriteOutput(output, header, sizeof header, &report->error) ||
        !WriteOutput(output, stream.data(), stream.size(), &report->error)) {
      return false;
    }
    report->packageSize += recordSize;
    report->packageCrc = Crc32(report->packageCrc, header, sizeof header);
    report->packageCrc =
        Crc32(report->packageCrc, stream.data(), static_cast<std::int64_t>(stream.size()));
    report->records.push_back({target.name, fields.sourceName, target.size,
                               CountOps(stream.data(), static_cast<std::int64_t>(stream.size())),
                               timeOnly,
                               planned.source ? Crc32(0, oldBytes.get(), planned.source->size) : 0,
                               Crc32(0, newBytes.get(), target.size)});
  }
  return true;
}

}  // namespace

bool ParseNameMap(const std::string& text, NameMap* map, std::string* error) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size() ||
      text.find('=', equals + 1) != std::string::npos) {
    *error = "--map takes OLD_NAME=NEW_NAME, not '" + text + "'";
    return false;
  }
  // Given in the terminal's encoding; the separators are found once the names are in
  // code page 932, like the names of the folders they are matched with.
  const std::string parts[2] = {text.substr(0, equals), text.substr(equals + 1)};
  std::string* names[2] = {&map->oldName, &map->newName};
  for (int i = 0; i < 2; ++i) {
    std::string converted;
    if (!ConvertName(parts[i], NameCharset::Folder, NameCharset::Package, &converted)) {
      *error = "--map: the name " + parts[i] + " has no form in code page 932";
      return false;
    }
    *names[i] = NormaliseName(converted);
  }
  return true;
}

BuildReport BuildPackage(const BuildOptions& options, const BuildProgress& progress) {
  BuildReport report{false, {}, {}, {}, 0, 0, 0};
  std::vector<FoundFile> oldList;
  std::vector<FoundFile> newList;
  if (!WalkFolder(options.oldDir, &oldList, &report.warnings, &report.error) ||
      !WalkFolder(options.newDir, &newList, &report.warnings, &report.error)) {
    return report;
  }
  FoundFile existing;
  if (StatHostFile(options.output, &existing)) {
    for (const auto* list : {&oldList, &newList}) {
      for (const FoundFile& file : *list) {
        if (SameFile(file.identity, existing.identity)) {
          report.error = "refusing to write the package over " + options.output +
                         ": it is one of the input files (" + file.name + ")";
          return report;
        }
      }
    }
  }
  if (!CheckNoWindowsTwins(options.oldDir, oldList, &report.error) ||
      !CheckNoWindowsTwins(options.newDir, newList, &report.error)) {
    return report;
  }
  const FileIndex oldFiles = IndexFiles(oldList);
  const FileIndex newFiles = IndexFiles(newList);
  std::vector<Planned> plan;
  if (!PlanRecords(options, oldFiles, newFiles, &plan, &report.warnings, &report.error)) {
    return report;
  }
  // Refusals that need no file contents come before any reading.
  std::int64_t total = 0;
  std::int32_t surely = 0;
  for (const Planned& planned : plan) {
    if (!CheckReadable(options.newDir, *planned.target, &report.error) ||
        (planned.source != nullptr &&
         !CheckReadable(options.oldDir, *planned.source, &report.error))) {
      return report;
    }
    // A name that will surely be a record is refused before anything is read; one that
    // may turn out unchanged is checked when its record is made.
    const bool maybeUnchanged = !planned.mapped && planned.source != nullptr &&
                                planned.source->size == planned.target->size;
    if (!maybeUnchanged &&
        (!CheckWindowsHolds(options.newDir, planned.target->name, &report.error) ||
         (planned.source != nullptr &&
          !CheckWindowsHolds(options.oldDir, planned.source->name, &report.error)))) {
      return report;
    }
    total += planned.target->size;
    if (planned.mapped || planned.source == nullptr ||
        planned.source->size != planned.target->size) {
      surely += 1;
    }
  }
  if (surely > kMaxRecords) {
    report.error = "more than 100 records would be needed (" + std::to_string(surely) +
                   " files are new or changed in size; the restorer uses only the first 100); "
                   "split the update into several packages";
    return report;
  }
  if (progress.onStart != nullptr) {
    progress.onStart(progress.context, total);
  }
  OutputFile output;
  if (!BeginOutput(options.output, &output, &report.error)) {
    return report;
  }
  if (!WriteRecords(options, plan, progress, &output, &report)) {
    DiscardOutput(&output);
    report.records.clear();
    return report;
  }
  if (options.sumsOutput.empty()) {
    report.ok = CommitOutput(&output, &report.error);
    return report;
  }
  // The table is complete on disk before the package takes its name, and renamed right
  // after it: a refusal or a failure before that leaves neither.
  const std::vector<std::uint8_t> table = ChecksumTableBytes(ChecksumsOfBuild(report));
  OutputFile sums;
  if (!WriteTemporaryOutput(options.sumsOutput, table.data(), table.size(), &sums, &report.error)) {
    DiscardOutput(&output);
    report.records.clear();
    return report;
  }
  if (!CommitOutput(&output, &report.error)) {
    DiscardOutput(&sums);
    report.records.clear();
    return report;
  }
  report.ok = PlaceOutput(&sums, &report.error);
  return report;
}
