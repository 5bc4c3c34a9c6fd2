// Which files of an old and a new folder get a record, with which source, in which order,
// and what the extended package does beside them. The plan is made from the folders'
// listings; its one look inside files (whether a new file is an old one that moved) goes
// through a reader the caller gives, so that a plan can be made from listings in memory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/builder/package_build.h"
#include "tools/builder/tool_files.h"

using FileIndex = std::map<std::string, const FoundFile*>;

FileIndex IndexFiles(const std::vector<FoundFile>& files);

struct Planned {
  const FoundFile* target;
  const FoundFile* source;  // null: no source
  bool mapped;
};

// What the extended package does beside the files' records: the folders to make, parents
// first, and the files of the old version to retire.
struct FolderPlan {
  std::vector<std::string> newFolders;
  std::vector<const FoundFile*> retired;
  // Folders of the old version that the new one drops, the deepest first: each goes after
  // the files retired from it.
  std::vector<std::string> droppedFolders;
};

// Reads one listed file whole, up to `limit` bytes: of the new folder where `fromNew`,
// else of the old one. False with a message when it cannot.
struct PlanReader {
  bool (*read)(void* context, bool fromNew, const FoundFile& file, std::int64_t limit,
               std::vector<std::uint8_t>* bytes, std::string* error);
  void* context;
};

// Reads from options.oldDir and options.newDir; `options` must outlive the reader.
PlanReader FolderReader(const BuildOptions& options);

// The records in their order: the --map pairs first, as given, then every other new file
// by name, each with its source or none; and, unless options.fixedOnly, the folders to
// make and the files to retire. False with a message for a --map that cannot be followed
// or a file the reader cannot read.
bool PlanRecords(const BuildOptions& options, const FileIndex& oldFiles, const FileIndex& newFiles,
                 const PlanReader& reader, std::vector<Planned>* plan, FolderPlan* folders,
                 std::vector<std::string>* warnings, std::string* error);

// The folders themselves, as the two walks listed them (empty ones too): every folder of
// the new version the old one lacks joins the folders to make (parents first), and every
// folder of the old version the new one lacks (as Windows compares names) is to be dropped.
void PlanFolderChanges(const std::vector<std::string>& oldFolders,
                       const std::vector<std::string>& newFolders, FolderPlan* folders);

// Two names of one folder that Windows takes as one (they differ only in case, full-
// width letters included): one of them could not be restored beside the other. The plan
// assumes neither folder has such a pair. The first pair found is the message; with
// `twins`, every pair is listed there, the lesser name first, each pair once.
struct WindowsTwins {
  std::string first;
  std::string second;
};
bool CheckNoWindowsTwins(const std::string& folder, const std::vector<FoundFile>& files,
                         std::string* error, std::vector<WindowsTwins>* twins = nullptr);

// Where the folders of a package name end: each '\' that is not the second byte of a
// double-byte character (表 and ソ end in 0x5C).
std::vector<std::size_t> FolderSeparators(const std::string& name);

// Whether a modification time fits a package's signed 32-bit time stamp.
bool FitsTime(std::int64_t time);
