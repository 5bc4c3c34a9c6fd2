// The Windows file layer: single calls of the kernel and of the C runtime (msvcrt),
// so that the engine meets exactly the behaviour of the platform, its time-stamp
// convention included. Time stamps are the runtime's 32-bit ones.
#define _USE_32BIT_TIME_T 1

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utime.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"
#include "fileio/platform_file.h"

const char kFolderSeparator = '\\';

// The runtime's calls under the names that msvcrt.dll has exported since Windows 2000,
// all with 32-bit times. The headers would send _stat, _utime and _futime to their
// "32" forms, which only later systems' msvcrt.dll have: the program would then not
// start on Windows XP.
extern "C" {
int __cdecl RuntimeStat(const char* path, struct _stat32* info) __asm__("__stat");
int __cdecl RuntimeUtime(const char* path, struct __utimbuf32* times) __asm__("__utime");
int __cdecl RuntimeFutime(int descriptor, struct __utimbuf32* times) __asm__("__futime");
}

// Windows refuses to open a read-only file for writing; wine leaves that to the
// host's permission bits, which root does not meet. Asking first gives the engine
// the same refusal everywhere.
bool ExistingReadOnlyFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::FILE* OpenRuntimeStream(const char* path, const char* mode) {
  return std::fopen(path, mode);
}

// ---- memory blocks ----------------------------------------------------------

unsigned char* AllocateBlock(std::int64_t size) {
  if (ConsumeAllocationFailure()) {
    return nullptr;
  }
  if (size < 0 || size > INT32_MAX) {
    return nullptr;
  }
  // A moveable block of size 0 would be born discarded and could not be locked.
  const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, size > 0 ? static_cast<SIZE_T>(size) : 1);
  if (handle == nullptr) {
    return nullptr;
  }
  return static_cast<unsigned char*>(GlobalLock(handle));
}

void ReleaseBlock(unsigned char* block) {
  if (block == nullptr) {
    return;
  }
  const HGLOBAL handle = GlobalHandle(block);
  GlobalUnlock(handle);
  GlobalFree(handle);
}

// ---- low-level transfers ----------------------------------------------------

PlatformFile OpenForRead(const char* path) {
  const HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
  return file == HFILE_ERROR ? kNoFile : static_cast<PlatformFile>(file);
}

PlatformFile OpenForWrite(const char* path) {
  if (ExistingReadOnlyFile(path)) {
    return kNoFile;
  }
  const HFILE file = _lopen(path, OF_WRITE);
  return file == HFILE_ERROR ? kNoFile : static_cast<PlatformFile>(file);
}

std::int32_t ReadChunk(PlatformFile file, unsigned char* buffer, std::int32_t count) {
  const UINT got = _lread(static_cast<HFILE>(file), buffer, static_cast<UINT>(count));
  return got == static_cast<UINT>(HFILE_ERROR) ? -1 : static_cast<std::int32_t>(got);
}

std::int32_t WriteChunk(PlatformFile file, const unsigned char* buffer, std::int32_t count) {
  // _lwrite takes a non-const pointer but never writes through it.
  const UINT put =
      _lwrite(static_cast<HFILE>(file), reinterpret_cast<LPCCH>(const_cast<unsigned char*>(buffer)),
              static_cast<UINT>(count));
  return put == static_cast<UINT>(HFILE_ERROR) ? -1 : static_cast<std::int32_t>(put);
}

namespace {

// The runtime descriptors that SetStreamTimes wrapped around open files: such a file is
// closed through its descriptor, which closes the file and frees the runtime's slot.
struct WrappedFile {
  PlatformFile file;
  int descriptor;
};
constexpr int kWrappedLimit = 8;
WrappedFile wrapped[kWrappedLimit] = {};
int wrappedCount = 0;

int DescriptorOf(PlatformFile file) {
  for (int i = 0; i < wrappedCount; ++i) {
    if (wrapped[i].file == file) {
      return wrapped[i].descriptor;
    }
  }
  const int descriptor = _open_osfhandle(file, _O_BINARY);
  if (descriptor < 0 || wrappedCount == kWrappedLimit) {
    return -1;
  }
  wrapped[wrappedCount++] = {file, descriptor};
  return descriptor;
}

}  // namespace

void CloseFile(PlatformFile file) {
  for (int i = 0; i < wrappedCount; ++i) {
    if (wrapped[i].file == file) {
      _close(wrapped[i].descriptor);
      wrapped[i] = wrapped[--wrappedCount];
      return;
    }
  }
  _lclose(static_cast<HFILE>(file));
}

std::int32_t ReadChunkAt(PlatformFile file, std::int64_t offset, unsigned char* buffer,
                         std::int32_t count) {
  // Sizes are signed 32-bit counts, so every offset fits the runtime's LONG.
  if (offset < 0 || offset > LONG_MAX ||
      _llseek(static_cast<HFILE>(file), static_cast<LONG>(offset), FILE_BEGIN) == HFILE_ERROR) {
    return -1;
  }
  return ReadChunk(file, buffer, count);
}

void StartWriteBack(PlatformFile) {
  // FlushFileBuffers waits; the restore flushes once, at the end.
}

std::int64_t CopyRangeInKernel(PlatformFile, std::int64_t, PlatformFile, std::int64_t) {
  return -1;  // _lread and _lwrite know no copy between files: chunks it is
}

bool PlatformImagesFirst() {
  return true;
}

bool PlatformMovesOpenFiles() {
  return false;
}

// ---- single operations ------------------------------------------------------

bool StatFile(const char* path, FileStatus* status) {
  // A wildcard would make the runtime's directory look-up answer for some other file.
  if (std::strpbrk(path, "?*") != nullptr) {
    return false;
  }
  struct _stat32 info;
  if (RuntimeStat(path, &info) != 0) {
    return false;
  }
  status->size = static_cast<std::int32_t>(info.st_size);
  status->modifiedTime = static_cast<std::int32_t>(info.st_mtime);
  return true;
}

bool SetFileTimes(const char* path, std::int32_t accessTime, std::int32_t modifiedTime) {
  NoteChange("times", path);
  // The runtime refuses times before 1970; say so here too, whatever runtime is loaded.
  if (accessTime < 0 || modifiedTime < 0) {
    return false;
  }
  if (ExistingReadOnlyFile(path)) {
    return false;
  }
  struct __utimbuf32 times;
  times.actime = accessTime;
  times.modtime = modifiedTime;
  return RuntimeUtime(path, &times) == 0;
}

bool SetStreamTimes(StreamFile file, std::int32_t accessTime, std::int32_t modifiedTime) {
  NoteChange("times", "");
  if (ConsumeSetTimesFailure() || accessTime < 0 || modifiedTime < 0) {
    return false;
  }
  // The runtime's _utime opens the file and hands it to _futime: the same call on the
  // open file converts the times the same way, through the runtime's zone rules.
  const int descriptor = DescriptorOf(file);
  if (descriptor < 0) {
    return false;
  }
  struct __utimbuf32 times;
  times.actime = accessTime;
  times.modtime = modifiedTime;
  return RuntimeFutime(descriptor, &times) == 0;
}

bool RenameFile(const char* from, const char* to) {
  NoteChange("rename", from);
  return MoveFileA(from, to) != 0;
}

bool ClearFileAttributes(const char* path) {
  NoteChange("attributes", path);
  // A folder keeps its attributes: only a file's read-only mark stands in the way
  // of its delete.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  return SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) != 0;
}

bool RemoveFile(const char* path) {
  NoteChange("remove", path);
  return DeleteFileA(path) != 0;
}

bool MakeFolder(const char* path) {
  NoteChange("make folder", path);
  if (CreateDirectoryA(path, nullptr) != 0) {
    return true;
  }
  // A folder already there is the folder asked for; a file is not.
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFolderPath(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool RemoveFolder(const char* path) {
  NoteChange("remove folder", path);
  return RemoveDirectoryA(path) != 0;
}

bool FreeSpace(const char* folder, std::int64_t* bytes) {
  if (TestFreeSpace(folder, bytes)) {
    return true;
  }
  ULARGE_INTEGER available;
  if (GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr) == 0) {
    return false;
  }
  *bytes = available.QuadPart > static_cast<ULONGLONG>(INT64_MAX)
               ? INT64_MAX
               : static_cast<std::int64_t>(available.QuadPart);
  return true;
}

bool FlushOpenFile(PlatformFile file) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(file)) != 0;
}

bool FlushFile(const char* path) {
  if (ConsumeFlushFailure()) {
    return false;
  }
  // FlushFileBuffers wants a handle with write access.
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool flushed = FlushFileBuffers(file) != 0;
  CloseHandle(file);
  return flushed;
}

bool KeepPermissions(const char*, const char*) {
  return true;
}

bool MakeFileReadOnly(const char* path) {
  NoteChange("attributes", path);
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  return SetFileAttributesA(path, attributes | FILE_ATTRIBUTE_READONLY) != 0;
}

bool GetCurrentFolder(char* buffer, std::int32_t bufferSize) {
  // The runtime leaves its buffer alone on failure; a buffer of our own keeps that
  // promise for callers whose buffer is smaller than the runtime's limit.
  char folder[kFolderBufferSize];
  if (_getdcwd(_getdrive(), folder, kFolderBufferSize) == nullptr) {
    return false;
  }
  const std::size_t length = std::strlen(folder);
  if (length == 0 || static_cast<std::int64_t>(length) + 1 > bufferSize) {
    return false;
  }
  std::memcpy(buffer, folder, length + 1);
  return true;
}

bool SamePath(const char* a, const char* b) {
  // Windows compares names without regard to case, by its own upper-case table over
  // the whole of Unicode. LCMapStringW maps case by that table (the file system's rule,
  // not a language's) unless told otherwise, and Windows XP has it: both names go to
  // upper case and are then compared code unit by code unit.
  wchar_t wideA[1024];
  wchar_t wideB[1024];
  wchar_t upperA[1024];
  wchar_t upperB[1024];
  const int capacity = sizeof wideA / sizeof *wideA;
  const int lengthA = MultiByteToWideChar(CP_ACP, 0, a, -1, wideA, capacity);
  const int lengthB = MultiByteToWideChar(CP_ACP, 0, b, -1, wideB, capacity);
  if (lengthA == 0 || lengthB == 0) {
    return std::strcmp(a, b) == 0;
  }
  const int upperLengthA =
      LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wideA, lengthA, upperA, capacity);
  const int upperLengthB =
      LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wideB, lengthB, upperB, capacity);
  if (upperLengthA == 0 || upperLengthB == 0) {
    return std::strcmp(a, b) == 0;
  }
  return upperLengthA == upperLengthB &&
         std::memcmp(upperA, upperB, static_cast<std::size_t>(upperLengthA) * sizeof *upperA) == 0;
}

namespace {

// The volume and index of an existing file or folder, opened without any access so that
// no sharing mode of another program stands in the way.
bool FileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
  const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool known = GetFileInformationByHandle(file, info) != 0;
  CloseHandle(file);
  return known;
}

}  // namespace

ClaimResult ClaimFolder(const char* folder, FolderClaim* claim) {
  *claim = kNoClaim;
  // The folder without the one separator the base folder ends in (a second byte of a
  // double-byte character may be 0x5C, so no more is taken); at a drive's root the
  // folder keeps its own: "C:" alone would be the drive's current folder.
  char path[MAX_PATH + 2];
  std::size_t length = std::strlen(folder);
  if (length == 0 || length >= sizeof path) {
    return ClaimResult::Unavailable;
  }
  std::memcpy(path, folder, length + 1);
  if (length > 1 && path[length - 1] == '\\' && path[length - 2] != ':') {
    path[--length] = '\0';
  }
  // Backup semantics opens a folder; reading its attributes needs no other right.
  const HANDLE handle = CreateFileA(path, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return ClaimResult::Unavailable;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) {
    return ClaimResult::Unavailable;
  }
  // In the session's own namespace, which needs no privilege; the same folder however
  // it is spelt gives the same name.
  char name[64];
  std::snprintf(name, sizeof name, "Local\\upd-run-%08lx-%08lx%08lx",
                static_cast<unsigned long>(info.dwVolumeSerialNumber),
                static_cast<unsigned long>(info.nFileIndexHigh),
                static_cast<unsigned long>(info.nFileIndexLow));
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) {
    return GetLastError() == ERROR_ACCESS_DENIED ? ClaimResult::Busy : ClaimResult::Unavailable;
  }
  // A mutex that stood already is another run's (or an earlier claim of this one's): the
  // name alone tells, since the mutex is never waited on.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return ClaimResult::Busy;
  }
  *claim = reinterpret_cast<FolderClaim>(mutex);
  return ClaimResult::Held;
}

void ReleaseFolder(FolderClaim claim) {
  if (claim != kNoClaim) {
    CloseHandle(reinterpret_cast<HANDLE>(claim));
  }
}

bool SameFile(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION infoA;
  BY_HANDLE_FILE_INFORMATION infoB;
  return FileIdentity(a, &infoA) && FileIdentity(b, &infoB) &&
         infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
         infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}
