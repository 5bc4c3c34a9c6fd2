// The package tool's file access on Windows: ANSI (code page 932) kernel calls.
#include <windows.h>

#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tools/builder/folder_walking.h"
#include "tools/builder/tool_files.h"

namespace {

// Joins two 32-bit halves into one 64-bit value; the high half is shifted first, so the low half
// cannot overflow into it.
std::int64_t Combine(DWORD high, DWORD low) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

// FILETIME counts 100 ns steps since 1601; package times count seconds since 1970.
std::int64_t UnixSeconds(const FILETIME& time) {
  // The constant is the span from 1601 to 1970 in 100 ns steps. The division truncates toward
  // zero, so any fraction of a second is dropped.
  return (Combine(time.dwHighDateTime, time.dwLowDateTime) - 116444736000000000LL) / 10000000;
}

bool StatusOf(const std::string& path, const std::string& name, FoundFile* file) {
  // No access rights are asked for, since only the file's information is read.
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened, and sharing everything lets files open
  // elsewhere be examined. A link is followed, so the identity is its target's.
  HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!ok) {
    return false;
  }
  file->name = name;
  file->size = Combine(info.nFileSizeHigh, info.nFileSizeLow);
  file->modifiedTime = UnixSeconds(info.ftLastWriteTime);
  // The volume serial number and the 64-bit file index make the identity that SameFile compares.
  file->identity = {info.dwVolumeSerialNumber,
                    static_cast<std::uint64_t>(Combine(info.nFileIndexHigh, info.nFileIndexLow))};
  return true;
}

// Lists one folder with a "\*" search and recurses into subfolders. The first entry comes from
// FindFirstFileA, hence the do-while loop. Names need no conversion here: the ANSI calls already
// give them in the system's code page.
bool Walk(Walking* w, const std::string& folder, const std::string& prefix) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    *w->Error() = "cannot read folder " + folder + ": " + LastErrorText();
    return false;
  }
  bool ok = true;
  do {
    const char* leaf = entry.cFileName;
    if (std::strcmp(leaf, ".") == 0 || std::strcmp(leaf, "..") == 0) {
      // In a do-while, `continue` jumps to the FindNextFileA test, so the search still moves on.
      continue;
    }
    const std::string path = folder + "\\" + leaf;
    // A character the system's code page lacks comes through the ANSI call as '?', which
    // no Windows name holds: the name has no package form, and opening it by this
    // spelling would fail with a message about the name's syntax.
    if (std::strchr(leaf, '?') != nullptr) {
      if (!RefuseUnformed(w, path)) {
        ok = false;
        break;
      }
      continue;
    }
    const std::string name = prefix.empty() ? std::string(leaf) : prefix + "\\" + leaf;
    bool goOn = false;
    if (RefusedByRule(w, name, &goOn)) {
      if (!goOn) {
        ok = false;
        break;
      }
      continue;
    }
    // A folder that is a reparse point (a junction or a link) is skipped with a note. Every entry
    // that is not a folder, links to files included, is taken as a file and examined through
    // StatusOf, which follows links.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        w->Notes()->push_back("skipped " + path + ": a link to a folder");
        continue;
      }
      if (w->folders != nullptr) {
        w->folders->push_back(name);
      }
      if (!Walk(w, path, name)) {
        ok = false;
        break;
      }
    } else {
      FoundFile file;
      if (!StatusOf(path, name, &file)) {
        *w->Error() = "cannot read the status of " + path + ": " + LastErrorText();
        ok = false;
        break;
      }
      w->files->push_back(file);
    }
  } while (FindNextFileA(find, &entry) != 0);
  // After a break the message is already set, so the end is tested only on a normal exit. There,
  // ERROR_NO_MORE_FILES is the only accepted reason for FindNextFileA to fail.
  if (ok && GetLastError() != ERROR_NO_MORE_FILES) {
    *w->Error() = "cannot read folder " + folder + ": " + LastErrorText();
    ok = false;
  }
  FindClose(find);
  return ok;
}

bool ReadAll(HANDLE handle, std::uint8_t* bytes, std::int64_t size) {
  std::int64_t done = 0;
  while (done < size) {
    // ReadFile takes a DWORD length, so the size is read in pieces of at most 1 << 24 bytes. A
    // successful read of 0 bytes means the file ended early.
    const DWORD want = static_cast<DWORD>(size - done < (1 << 24) ? size - done : (1 << 24));
    DWORD got = 0;
    if (ReadFile(handle, bytes + done, want, &got, nullptr) == 0 || got == 0) {
      return false;
    }
    done += got;
  }
  return true;
}

HANDLE OpenToRead(const std::string& path) {
  // Sharing only reading makes the open fail while another process holds the file for writing, and
  // blocks writers while it is being read.
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

bool WalkFolder(const std::string& root, std::vector<FoundFile>* files,
                std::vector<std::string>* notes, std::string* error,
                std::vector<WalkRefusal>* refused, std::vector<std::string>* folders) {
  const DWORD attributes = GetFileAttributesA(root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = "cannot read folder " + root + ": " + LastErrorText();
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *error = root + " is not a folder";
    return false;
  }
  Walking w{root, files, notes, error, refused, false, {}, {}, folders};
  return Walk(&w, root, "") && !w.refused;
}

std::string JoinHostPath(const std::string& root, const std::string& name) {
  std::string path = root;
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) {
    path += '\\';
  }
  return path + name;
}

bool StatHostFile(const std::string& path, FoundFile* status) {
  return StatusOf(path, path, status);
}

bool IsHostFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ReadHostFile(const std::string& path, std::int64_t size,
                  std::unique_ptr<std::uint8_t[]>* bytes, std::string* error) {
  HANDLE handle = OpenToRead(path);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = "cannot open " + path + ": " + LastErrorText();
    return false;
  }
  bytes->reset(new std::uint8_t[static_cast<std::size_t>(size) + 1]);
  std::uint8_t extra;
  DWORD got = 0;
  const bool ok = ReadAll(handle, bytes->get(), size) &&
                  ReadFile(handle, &extra, 1, &got, nullptr) != 0 && got == 0;
  CloseHandle(handle);
  if (!ok) {
    *error = "cannot read " + path + " (it changed while being read?)";
  }
  return ok;
}

bool ReadHostFileWhole(const std::string& path, std::int64_t limit,
                       std::vector<std::uint8_t>* bytes, std::string* error) {
  HANDLE handle = OpenToRead(path);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = "cannot open " + path + ": " + LastErrorText();
    return false;
  }
  LARGE_INTEGER size;
  if (GetFileSizeEx(handle, &size) == 0) {
    *error = "cannot read " + path + ": " + LastErrorText();
    CloseHandle(handle);
    return false;
  }
  if (size.QuadPart > limit) {
    *error = path + " is too large: " + std::to_string(static_cast<long long>(size.QuadPart)) +
             " bytes, at most " + std::to_string(static_cast<long long>(limit)) + " allowed";
    CloseHandle(handle);
    return false;
  }
  bytes->resize(static_cast<std::size_t>(size.QuadPart));
  const bool ok = ReadAll(handle, bytes->data(), size.QuadPart);
  CloseHandle(handle);
  if (!ok) {
    *error = "cannot read " + path + ": " + LastErrorText();
  }
  return ok;
}

bool OpenHostFileReader(const std::string& path, std::int64_t size, HostFileReader* reader,
                        std::string* error) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = "cannot open " + path + ": " + LastErrorText();
    return false;
  }
  LARGE_INTEGER found;
  if (GetFileSizeEx(handle, &found) == 0 || found.QuadPart != size) {
    *error = "cannot read " + path + " (it changed while being read?)";
    CloseHandle(handle);
    return false;
  }
  reader->handle = reinterpret_cast<std::intptr_t>(handle);
  reader->size = size;
  return true;
}

bool ReadHostFileAt(const HostFileReader& reader, std::int64_t at, std::uint8_t* bytes,
                    std::int32_t length) {
  HANDLE handle = reinterpret_cast<HANDLE>(reader.handle);
  std::int32_t done = 0;
  while (done < length) {
    // The offset of a read on a handle opened without overlapped I/O: the read is
    // synchronous and starts there.
    OVERLAPPED place{};
    const std::uint64_t offset = static_cast<std::uint64_t>(at + done);
    // The 64-bit offset is split into the two DWORD halves that OVERLAPPED holds.
    place.Offset = static_cast<DWORD>(offset);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (ReadFile(handle, bytes + done, static_cast<DWORD>(length - done), &got, &place) == 0 ||
        got == 0) {
      return false;
    }
    done += static_cast<std::int32_t>(got);
  }
  return true;
}

void CloseHostFileReader(HostFileReader* reader) {
  CloseHandle(reinterpret_cast<HANDLE>(reader->handle));
  // After closing, the handle is set to INVALID_HANDLE_VALUE to mark the reader as closed.
  reader->handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

bool CreateFileBeside(const std::string& path, std::string* created, std::FILE** stream,
                      std::string* error) {
  *stream = nullptr;
  // A name beside the final one that no other file has; "wbx" refuses an existing file.
  for (unsigned attempt = 0; attempt < 1000 && *stream == nullptr; ++attempt) {
    *created =
        path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt) + ".tmp";
    *stream = std::fopen(created->c_str(), "wbx");
  }
  // Names of the form path.<pid>-<n>.tmp are tried for n from 0 to 999. Any failure of fopen leads
  // to the next name, so the message gives no reason.
  if (*stream == nullptr) {
    *error = "cannot create a file beside " + path;
    return false;
  }
  return true;
}

bool RenameOverHostFile(const std::string& from, const std::string& to) {
  // Without MOVEFILE_COPY_ALLOWED the move stays within one volume, which holds because the
  // temporary file sits beside the final one.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

OutputPlace ExamineOutputPlace(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // A missing file or a missing folder on the way counts as free; any other failure to read the
    // attributes counts as unreadable.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? OutputPlace::kFree
               : OutputPlace::kUnreadable;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return OutputPlace::kOther;
  }
  // Device names (NUL, COM1...) have attributes too; only a disk file is a regular one.
  HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return OutputPlace::kUnreadable;
  }
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_DISK ? OutputPlace::kRegularFile : OutputPlace::kOther;
}

void DeleteHostFile(const std::string& path) {
  DeleteFileA(path.c_str());
}

std::string LastErrorText() {
  // Only the numeric code is given, not the system's text for it.
  return "system error " + std::to_string(static_cast<unsigned long>(GetLastError()));
}

bool IsTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

bool MakeTrialFolder(std::string* path, std::string* error) {
  char folder[MAX_PATH + 1];
  // The path returned ends in a backslash. A length above MAX_PATH is the size the buffer would
  // have needed, so it is refused.
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > MAX_PATH) {
    *error = "cannot find the folder for temporary files";
    return false;
  }
  // Names of the form updpkg-trial-<pid>-<n> are tried in turn. An existing folder leads to the
  // next n, and any other error stops the search.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    char name[MAX_PATH + 64];
    std::snprintf(name, sizeof name, "%supdpkg-trial-%lu-%u", folder,
                  static_cast<unsigned long>(GetCurrentProcessId()), attempt);
    if (CreateDirectoryA(name, nullptr) != 0) {
      *path = name;
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  *error = std::string("cannot make a folder for the trial in ") + folder + ": " + LastErrorText();
  return false;
}

bool MakeHostFolder(const std::string& path) {
  // A failed creation is still success when a folder stands at the path, whether made before or by
  // another process.
  if (CreateDirectoryA(path.c_str(), nullptr) != 0) {
    return true;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CopyHostFile(const std::string& from, const std::string& to, std::int64_t modifiedTime,
                  std::string* error) {
  // CopyFile keeps the last-write time, which is the file's modification time.
  static_cast<void>(modifiedTime);
  // TRUE makes the copy fail when `to` exists.
  if (CopyFileA(from.c_str(), to.c_str(), TRUE) == 0) {
    *error = "cannot copy " + from + " to " + to + ": " + LastErrorText();
    return false;
  }
  // A read-only original gives a read-only copy, which the restore could not replace.
  const DWORD attributes = GetFileAttributesA(to.c_str());
  // A failed attribute read or a failed reset is left as it is, and the copy still counts as done.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesA(to.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  return true;
}

// Deletes depth first and ignores every failure. A folder that is a reparse point is removed with
// RemoveDirectoryA, which removes the link and leaves its target alone. Files are set to normal
// attributes first, so a read-only one can be deleted.
void RemoveHostTree(const std::string& path) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string leaf = found.cFileName;
      if (leaf == "." || leaf == "..") {
        continue;
      }
      const std::string child = path + "\\" + leaf;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveHostTree(child);
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveDirectoryA(child.c_str());
      } else {
        SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(search, &found) != 0);
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

bool EngineFolderPath(const std::string& hostPath, std::string* enginePath) {
  *enginePath = hostPath;
  return true;
}

double ElapsedSeconds() {
  // Milliseconds since the start, enough for the steps it times (it wraps after 49 days).
  return static_cast<double>(GetTickCount()) / 1000.0;
}
