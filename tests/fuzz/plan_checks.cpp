#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "package/names.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tools/builder/build_plan.h"
#include "tools/builder/name_encoding.h"

namespace {

// Pieces of names in code page 932: letters that Windows takes as one (a, A and their
// full-width forms), extensions in two cases, double-byte characters whose second byte is
// '\', the separator itself, and characters Windows will not hold.
const char* const kPieces[] = {"a",  "A",        "b",        "B",        ".txt",     ".TXT",
                               "\\", "\x95\x5c", "\x83\x5c", "\x82\x81", "\x82\x60", "~1",
                               ":",  " ",        ".",        "\\"};
constexpr std::size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];

// Sizes as listed: around the smallest and largest a moved file may have, and a large one.
const std::int64_t kSizes[] = {0, 100, 65535, 65536, 70000, 131072, 70000000, 2000};
// What a read gives (the file may have changed since it was listed). One length is long
// enough to be sampled as a moved file: a search of each sample costs a pass over the
// candidate, which would slow every input were it common.
const std::int64_t kContentLengths[] = {0,   10,   64,  65536, 100, 1000, 200, 4000,
                                        300, 2000, 500, 63,    1,   128,  256, 8};

// What each file holds, by its place in its folder's listing: [0] the old, [1] the new.
struct Reader {
  const std::vector<FoundFile>* files[2];
  const std::vector<std::uint8_t>* seeds[2];
  int reads = 0;
  bool wrongFolder = false;  // a read of a file as the other folder's
};

struct Input {
  const std::uint8_t* at;
  const std::uint8_t* end;
  std::uint8_t Next() { return at < end ? *at++ : 0; }
  bool Done() const { return at >= end; }
};

// A name of 1 to 6 pieces, made a file name as a walk of a folder gives it: components
// joined by single separators, none empty and none "." or "..". Empty when nothing is left.
std::string NextName(Input* in) {
  const int pieces = in->Next() % 6 + 1;
  std::vector<std::string> components(1);
  for (int i = 0; i < pieces; ++i) {
    const std::string piece = kPieces[in->Next() % kPieceCount];
    if (piece == "\\") {
      components.emplace_back();
    } else {
      components.back() += piece;
    }
  }
  std::string name;
  for (const std::string& component : components) {
    if (component.empty() || component == "." || component == "..") {
      continue;
    }
    name += (name.empty() ? "" : "\\") + component;
  }
  return name;
}

// Whether `name` can join a listing: not there already, and neither a folder of a file
// listed nor a file inside one.
bool FitsListing(const std::vector<FoundFile>& files, const std::string& name) {
  for (const FoundFile& file : files) {
    const std::string& shorter = file.name.size() < name.size() ? file.name : name;
    const std::string& longer = file.name.size() < name.size() ? name : file.name;
    if (file.name == name ||
        (longer.compare(0, shorter.size(), shorter) == 0 && longer[shorter.size()] == '\\')) {
      return false;
    }
  }
  return true;
}

bool Read(void* context, bool fromNew, const FoundFile& file, std::int64_t limit,
          std::vector<std::uint8_t>* bytes, std::string* error) {
  auto* reader = static_cast<Reader*>(context);
  reader->reads += 1;
  const int folder = fromNew ? 1 : 0;
  const std::vector<FoundFile>& files = *reader->files[folder];
  if (&file < files.data() || &file >= files.data() + files.size()) {
    reader->wrongFolder = true;
    *error = "cannot read " + file.name;
    return false;
  }
  const std::uint8_t seed =
      (*reader->seeds[folder])[static_cast<std::size_t>(&file - files.data())];
  if ((seed & 7) == 7) {
    *error = "cannot read " + file.name;
    return false;
  }
  const std::int64_t length = kContentLengths[(seed >> 3) & 15];
  if (length > limit) {
    *error = file.name + " is larger than " + std::to_string(limit) + " bytes";
    return false;
  }
  bytes->assign(static_cast<std::size_t>(length), static_cast<std::uint8_t>('0' + (seed & 7)));
  return true;
}

std::string FolderOf(const std::string& name) {
  const std::vector<std::size_t> separators = FolderSeparators(name);
  return separators.empty() ? std::string() : name.substr(0, separators.back());
}

std::string CheckFolders(const std::vector<FoundFile>& oldList, const std::vector<Planned>& plan,
                         const FolderPlan& folders) {
  std::set<std::string> oldFolders;
  for (const FoundFile& file : oldList) {
    for (const std::size_t at : FolderSeparators(file.name)) {
      oldFolders.insert(WindowsNameKey(file.name.substr(0, at)));
    }
  }
  std::set<std::string> made;
  for (const std::string& folder : folders.newFolders) {
    const std::string key = WindowsNameKey(folder);
    if (oldFolders.count(key) != 0) {
      return "the plan makes " + folder + ", which the old version has";
    }
    if (!made.insert(key).second) {
      return "the plan makes " + folder + " twice";
    }
    const std::string parent = FolderOf(folder);
    if (!parent.empty() && oldFolders.count(WindowsNameKey(parent)) == 0 &&
        made.count(WindowsNameKey(parent)) == 0) {
      return "the plan makes " + folder + " before its parent";
    }
  }
  for (const Planned& planned : plan) {
    for (const std::size_t at : FolderSeparators(planned.target->name)) {
      const std::string key = WindowsNameKey(planned.target->name.substr(0, at));
      if (oldFolders.count(key) == 0 && made.count(key) == 0) {
        return "no record makes the folder of " + planned.target->name;
      }
    }
  }
  return "";
}

std::string CheckPlan(const BuildOptions& options, const std::vector<FoundFile>& oldList,
                      const std::vector<FoundFile>& newList, const std::vector<Planned>& plan,
                      const FolderPlan& folders) {
  if (plan.size() != newList.size()) {
    return "the plan has " + std::to_string(plan.size()) + " records for " +
           std::to_string(newList.size()) + " new files";
  }
  const auto isOld = [&](const FoundFile* file) {
    return file >= oldList.data() && file < oldList.data() + oldList.size();
  };
  std::set<const FoundFile*> targets;
  std::set<const FoundFile*> sources;
  std::set<std::string> written;  // Windows keys of the names written so far
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Planned& planned = plan[i];
    const std::string& name = planned.target->name;
    if (planned.target < newList.data() || planned.target >= newList.data() + newList.size() ||
        !targets.insert(planned.target).second) {
      return "a record's target is not a new file of its own: " + name;
    }
    if (i < options.maps.size() &&
        (!planned.mapped || planned.source == nullptr ||
         planned.source->name != options.maps[i].oldName || name != options.maps[i].newName)) {
      return "record " + std::to_string(i) + " is not the --map given in its place";
    }
    if (planned.source != nullptr) {
      const std::string& source = planned.source->name;
      if (!isOld(planned.source) || !sources.insert(planned.source).second) {
        return "the source of " + name + " is not an old file used once";
      }
      if (!planned.mapped && source != name) {
        return "the unmapped record of " + name + " reads " + source;
      }
      // The restorer checks a source against the old file's size and time.
      if (written.count(WindowsNameKey(source)) != 0) {
        return "the record of " + name + " reads " + source + " after a record wrote it";
      }
    } else if (planned.mapped) {
      return "a mapped record without a source: " + name;
    }
    written.insert(WindowsNameKey(name));
  }
  if (options.fixedOnly) {
    return folders.newFolders.empty() && folders.retired.empty()
               ? ""
               : "the fixed package alone got folders or retired files";
  }
  for (const FoundFile* file : folders.retired) {
    if (!isOld(file) || sources.count(file) != 0) {
      return "the plan retires " + file->name + ", which is no old file or a record's source";
    }
    // On Windows that name is a file a record has written: retiring it takes the new one.
    if (written.count(WindowsNameKey(file->name)) != 0) {
      return "the plan retires " + file->name + ", whose name a record writes";
    }
  }
  return CheckFolders(oldList, plan, folders);
}

}  // namespace

std::string CheckPlanBytes(const std::uint8_t* data, std::size_t size) {
  Input in{data, data + size};
  BuildOptions options;
  options.oldDir = "old";
  options.newDir = "new";
  options.fixedOnly = (in.Next() & 1) != 0;
  std::vector<FoundFile> oldList;
  std::vector<FoundFile> newList;
  std::vector<std::uint8_t> oldSeeds;
  std::vector<std::uint8_t> newSeeds;
  // Enough to fill a folder without making every input slow.
  for (int entry = 0; entry < 24 && !in.Done(); ++entry) {
    const std::uint8_t kind = in.Next() % 4;
    if (kind == 2) {
      const std::string oldName = NextName(&in);
      const std::string newName = NextName(&in);
      options.maps.push_back({oldName, newName});
      continue;
    }
    const std::string name = NextName(&in);
    const std::int64_t fileSize = kSizes[in.Next() % 8];
    const std::int64_t time = std::int64_t{in.Next()} * 1000;
    const std::uint8_t seed = in.Next();
    if (name.empty()) {
      continue;
    }
    if (kind != 1 && FitsListing(oldList, name)) {
      oldList.push_back({name, fileSize, time, {}});
      oldSeeds.push_back(seed);
    }
    if (kind != 0 && FitsListing(newList, name)) {
      newList.push_back({name, fileSize + (kind == 3 ? seed % 2 : 0), time + seed % 3, {}});
      newSeeds.push_back(static_cast<std::uint8_t>(seed >> 1));
    }
  }
  // The build refuses folders with twins, but plans them all the same to list every name
  // it refuses: the plan must come to an end, though its checks assume no twins.
  std::string ignored;
  const bool twins = !CheckNoWindowsTwins(options.oldDir, oldList, &ignored) ||
                     !CheckNoWindowsTwins(options.newDir, newList, &ignored);
  Reader reader = {{&oldList, &newList}, {&oldSeeds, &newSeeds}};
  const FileIndex oldFiles = IndexFiles(oldList);
  const FileIndex newFiles = IndexFiles(newList);
  std::vector<Planned> plan;
  FolderPlan folders;
  std::vector<std::string> warnings;
  std::string error;
  const bool planned = PlanRecords(options, oldFiles, newFiles, {&Read, &reader}, &plan, &folders,
                                   &warnings, &error);
  if (reader.wrongFolder) {
    return "the plan read a file as the other folder's";
  }
  if (twins) {
    return "";
  }
  if (!planned) {
    if (error.empty()) {
      return "the plan failed without a message";
    }
    if (options.maps.empty() && reader.reads == 0) {
      return "the plan failed with no --map and no read: " + error;
    }
    return "";
  }
  return CheckPlan(options, oldList, newList, plan, folders);
}
