// The package tool's own file access: walking a folder tree, reading whole files,
// writing the package under a temporary name and renaming it into place. One
// implementation per platform (tool_files_posix.cpp, tool_files_win32.cpp) holds the
// calls of the operating system; tool_output.cpp writes the output files with them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "package/names.h"

// Which file a path leads to, so that two paths to the same file are told apart from
// two equal files (hard links and symbolic links included).
struct FileIdentity {
  std::uint64_t volume;
  std::uint64_t index;
};

inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}

struct FoundFile {
  std::string name;  // relative to the walked folder, folders separated by '\', in CP932
  std::int64_t size;
  std::int64_t modifiedTime;  // seconds since 1970 UTC
  FileIdentity identity;
};

// A name a walk refuses by the name alone, before it reads anything of the file: one with
// no package form, or one Windows cannot hold (Windows itself cannot read the file by such
// a name: a device name opens the device, a trailing dot or blank is dropped).
struct WalkRefusal {
  // Relative to the walked folder: for a name Windows cannot hold its package name, for
  // one with no package form the folder's own spelling.
  std::string name;
  WindowsNameProblem problem;  // None: the name has no package form
};

// Lists every file below `root`, in no particular order, under its package name
// (name_encoding.h). False with a message when the folder or one of its subfolders cannot
// be read, or a name is refused (a folder of such a name is not entered). Entries that
// are neither files nor folders, and links to folders, are skipped with a note. With
// `refused`, the walk goes on past a refused name and lists each one there, and still
// fails with the first one's message; the notes past the first such name are left out, as
// a walk that stopped there would not have made them. With `folders`, every folder below
// `root` it entered is listed there too, by its package name, empty or not.
bool WalkFolder(const std::string& root, std::vector<FoundFile>* files,
                std::vector<std::string>* notes, std::string* error,
                std::vector<WalkRefusal>* refused = nullptr,
                std::vector<std::string>* folders = nullptr);

// Why a build refuses `name` (a package name below `folder`) that Windows cannot hold:
// the path, the part of the name that breaks the rule and the rule.
std::string WindowsNameRefusalText(const std::string& folder, const std::string& name);

// root + the platform's separator + name, with the package's '\' separators in name
// turned into the platform's (a 0x5C that ends a double-byte character stays), spelt as
// the folders spell names.
std::string JoinHostPath(const std::string& root, const std::string& name);

// Status of one path (following links). False when it does not exist.
bool StatHostFile(const std::string& path, FoundFile* status);
// Whether `path` is a folder (following links).
bool IsHostFolder(const std::string& path);

// A whole file in memory, exactly `size` bytes (the size found by the walk). False with a
// message when it cannot be opened or read, or no longer holds `size` bytes.
bool ReadHostFile(const std::string& path, std::int64_t size,
                  std::unique_ptr<std::uint8_t[]>* bytes, std::string* error);
// A whole file of unknown size, up to `limit` bytes (more is an error).
bool ReadHostFileWhole(const std::string& path, std::int64_t limit,
                       std::vector<std::uint8_t>* bytes, std::string* error);

// A file read at any position, for files too large to hold whole: the builder reads
// them through windows. `handle` is the platform's (a descriptor or a HANDLE).
struct HostFileReader {
  std::intptr_t handle;
  std::int64_t size;
};
// Opens `path`, which must hold `size` bytes (the size found by the walk). False with a
// message when it cannot be opened or holds another size.
bool OpenHostFileReader(const std::string& path, std::int64_t size, HostFileReader* reader,
                        std::string* error);
// Exactly `length` bytes at `at`; false when they cannot be read (the file shrank).
bool ReadHostFileAt(const HostFileReader& reader, std::int64_t at, std::uint8_t* bytes,
                    std::int32_t length);
void CloseHostFileReader(HostFileReader* reader);

// The package being written: a temporary file beside the final path, renamed over it
// only when everything was written, so that a refused build leaves nothing behind.
struct OutputFile {
  std::string finalPath;
  std::string temporaryPath;
  std::FILE* stream;
};
bool BeginOutput(const std::string& path, OutputFile* output, std::string* error);
bool WriteOutput(OutputFile* output, const std::uint8_t* bytes, std::size_t size,
                 std::string* error);
// Closes the temporary file and renames it over the final path.
bool CommitOutput(OutputFile* output, std::string* error);
// The first step of CommitOutput alone: flushes and closes the temporary file (deleted
// when that fails); PlaceOutput renames it later.
bool CloseOutput(OutputFile* output, std::string* error);
// Closes and deletes the temporary file.
void DiscardOutput(OutputFile* output);
// CommitOutput in two steps, for a file that is changed once more between them: `bytes`
// into a closed temporary file, then that file renamed over the final path. Each deletes
// the temporary file when it fails.
bool WriteTemporaryOutput(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                          OutputFile* output, std::string* error);
bool PlaceOutput(OutputFile* output, std::string* error);

// The platform's calls under the output files. CreateFileBeside makes a file of a name
// no other file has, next to `path`, and opens it for writing; RenameOverHostFile
// replaces `to` (when it exists) by `from` in one step.
bool CreateFileBeside(const std::string& path, std::string* created, std::FILE** stream,
                      std::string* error);
bool RenameOverHostFile(const std::string& from, const std::string& to);
// What kind of thing stands at an output path (a link followed): the rename would put a
// regular file in place of a device, a pipe or a folder entry, so only a regular file
// may be replaced.
enum class OutputPlace { kFree, kRegularFile, kOther, kUnreadable };
OutputPlace ExamineOutputPlace(const std::string& path);
void DeleteHostFile(const std::string& path);
// Why the last system or C library call failed, for a message.
std::string LastErrorText();

// ---- the trial's folder ----------------------------------------------------------
// A new empty folder under the system's place for temporary files; its path in *path.
bool MakeTrialFolder(std::string* path, std::string* error);
// Makes one folder (its parent must stand); true when a folder stands there afterwards.
bool MakeHostFolder(const std::string& path);
// A copy of `from` at `to` (which must not exist) with its modification time: a real copy,
// never a link, since the trial changes files in place.
bool CopyHostFile(const std::string& from, const std::string& to, std::int64_t modifiedTime,
                  std::string* error);
// Removes a folder and everything below it; links are removed, never followed.
void RemoveHostTree(const std::string& path);
// The path of a folder as the restorer's file layer spells it (code page 932 on the host,
// the system's code page on Windows); false when it has no such form.
bool EngineFolderPath(const std::string& hostPath, std::string* enginePath);

// Seconds on a clock that only goes forward, for the time a step took.
double ElapsedSeconds();

// Whether the stream is shown on a terminal (a progress bar then makes sense).
bool IsTerminal(std::FILE* stream);
