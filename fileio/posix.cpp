// The host's file layer. Windows' read-only attribute is played by the owner's
// write permission, and it is enforced here even for root (who ignores permission
// bits), so that the engine meets the same refusals as on Windows. Times are taken
// directly as seconds since 1970 UTC.
//
// The engine's paths are code page 932 byte strings, as on Windows: the names in a
// package are. The host's file system spells names in the locale's encoding (UTF-8
// where the locale says nothing), so every path is converted here, at the last moment,
// and the current folder the other way: the same package makes the same names on both
// platforms, while the "$" rule and the folder split keep working on code page 932.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fileio/fileio.h"
#include "fileio/host_charset.h"
#include "fileio/platform_file.h"

const char kFolderSeparator = '/';

namespace {

// The host's spelling of an engine path; false when it has none (then no file of the
// host can have that name, and the operation fails as for a missing one).
bool HostPath(const char* path, std::string* out) {
  return ConvertCharset(path, kCp932Charset, HostCharset(), out);
}

// The engine's spelling of a path of the host.
bool EnginePath(const char* hostPath, std::string* out) {
  return ConvertCharset(hostPath, HostCharset(), kCp932Charset, out);
}

bool IsReadOnly(const struct stat& status) {
  return (status.st_mode & S_IWUSR) == 0;
}

bool IsFolder(const std::string& hostPath) {
  struct stat status;
  return ::stat(hostPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool ExistingReadOnlyFile(const char* path) {
  std::string host;
  struct stat status;
  return HostPath(path, &host) && ::stat(host.c_str(), &status) == 0 && IsReadOnly(status);
}

std::FILE* OpenRuntimeStream(const char* path, const char* mode) {
  std::string host;
  return HostPath(path, &host) ? std::fopen(host.c_str(), mode) : nullptr;
}

// ---- memory blocks ----------------------------------------------------------

unsigned char* AllocateBlock(std::int64_t size) {
  if (ConsumeAllocationFailure()) {
    return nullptr;
  }
  // Blocks are addressed with signed 32-bit sizes, as on the Windows build.
  if (size < 0 || size > INT32_MAX) {
    return nullptr;
  }
  return static_cast<unsigned char*>(std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1));
}

void ReleaseBlock(unsigned char* block) {
  std::free(block);
}

// ---- low-level transfers ----------------------------------------------------

PlatformFile OpenForRead(const char* path) {
  std::string host;
  if (!HostPath(path, &host)) {
    return kNoFile;
  }
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return kNoFile;
  }
  // Windows cannot open a folder as a file; neither may the host.
  struct stat status;
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    ::close(fd);
    return kNoFile;
  }
  return fd;
}

PlatformFile OpenForWrite(const char* path) {
  std::string host;
  if (!HostPath(path, &host) || ExistingReadOnlyFile(path)) {
    return kNoFile;
  }
  const int fd = ::open(host.c_str(), O_WRONLY | O_CLOEXEC);
  return fd < 0 ? kNoFile : fd;
}

namespace {

// Reads until `count` bytes, the end of the file or an error: at the file's position
// when `offset` is negative, else at `offset` (pread). A plain read may return less than
// asked on a pipe or after a signal; like _lread, answer with what the file holds,
// looping only over partial reads.
std::int32_t ReadFully(PlatformFile file, std::int64_t offset, unsigned char* buffer,
                       std::int32_t count) {
  std::int32_t done = 0;
  while (done < count) {
    const auto want = static_cast<std::size_t>(count - done);
    const ssize_t got = offset < 0
                            ? ::read(static_cast<int>(file), buffer + done, want)
                            : ::pread(static_cast<int>(file), buffer + done, want, offset + done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return -1;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::int32_t>(got);
  }
  return done;
}

}  // namespace

std::int32_t ReadChunk(PlatformFile file, unsigned char* buffer, std::int32_t count) {
  return ReadFully(file, -1, buffer, count);
}

std::int32_t WriteChunk(PlatformFile file, const unsigned char* buffer, std::int32_t count) {
  std::int32_t done = 0;
  while (done < count) {
    const ssize_t put =
        ::write(static_cast<int>(file), buffer + done, static_cast<std::size_t>(count - done));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return done > 0 ? done : -1;
    }
    done += static_cast<std::int32_t>(put);
  }
  return done;
}

void CloseFile(PlatformFile file) {
  ::close(static_cast<int>(file));
}

std::int32_t ReadChunkAt(PlatformFile file, std::int64_t offset, unsigned char* buffer,
                         std::int32_t count) {
  return ReadFully(file, offset, buffer, count);
}

std::int64_t CopyRangeInKernel(PlatformFile from, std::int64_t offset, PlatformFile to,
                               std::int64_t length) {
  // copy_file_range moves the bytes inside the kernel (or shares them, on file systems
  // that can), appending at the target's position; where it cannot work between these
  // two files before the first byte, the caller copies in chunks.
  loff_t at = offset;
  std::int64_t done = 0;
  while (done < length) {
    const ssize_t moved = ::copy_file_range(static_cast<int>(from), &at, static_cast<int>(to),
                                            nullptr, static_cast<std::size_t>(length - done), 0);
    if (moved < 0 && errno == EINTR) {
      continue;
    }
    if (moved < 0) {
      if (done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                        errno == EOPNOTSUPP || errno == EBADF)) {
        return -1;
      }
      return done;
    }
    if (moved == 0) {
      break;  // the source ended early
    }
    done += moved;
  }
  return done;
}

void StartWriteBack(PlatformFile file) {
  // A hint only: when it fails, the flush at the end writes the bytes all the same.
  ::sync_file_range(static_cast<int>(file), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool PlatformImagesFirst() {
  return false;
}

bool PlatformMovesOpenFiles() {
  return true;
}

// ---- single operations ------------------------------------------------------

bool StatFile(const char* path, FileStatus* status) {
  if (std::strpbrk(path, "?*") != nullptr) {
    return false;
  }
  std::string host;
  struct stat info;
  if (!HostPath(path, &host) || ::stat(host.c_str(), &info) != 0) {
    return false;
  }
  // A folder reports no size of its own, as on Windows: a source check must never
  // find its expected size in a folder's block count.
  status->size = S_ISDIR(info.st_mode)
                     ? 0
                     : static_cast<std::int32_t>(static_cast<std::uint32_t>(info.st_size));
  // Time stamps are signed 32-bit counts from 1970; any other time reads as -1.
  const long long seconds = static_cast<long long>(info.st_mtime);
  status->modifiedTime =
      (seconds < 0 || seconds > INT32_MAX) ? -1 : static_cast<std::int32_t>(seconds);
  return true;
}

namespace {

void WholeSecondTimes(std::int32_t accessTime, std::int32_t modifiedTime, struct timespec* times) {
  times[0].tv_sec = accessTime;
  times[0].tv_nsec = 0;
  times[1].tv_sec = modifiedTime;
  times[1].tv_nsec = 0;
}

}  // namespace

bool SetFileTimes(const char* path, std::int32_t accessTime, std::int32_t modifiedTime) {
  NoteChange("times", path);
  if (accessTime < 0 || modifiedTime < 0) {
    return false;
  }
  std::string host;
  struct stat info;
  if (!HostPath(path, &host) || ::stat(host.c_str(), &info) != 0 || S_ISDIR(info.st_mode) ||
      IsReadOnly(info)) {
    return false;
  }
  struct timespec times[2];
  WholeSecondTimes(accessTime, modifiedTime, times);
  return ::utimensat(AT_FDCWD, host.c_str(), times, 0) == 0;
}

bool RemoveFile(const char* path) {
  NoteChange("remove", path);
  std::string host;
  struct stat info;
  if (!HostPath(path, &host) || ::lstat(host.c_str(), &info) != 0 || S_ISDIR(info.st_mode) ||
      IsReadOnly(info)) {
    return false;
  }
  return ::unlink(host.c_str()) == 0;
}

bool MakeFolder(const char* path) {
  NoteChange("make folder", path);
  std::string host;
  if (!HostPath(path, &host)) {
    return false;
  }
  if (::mkdir(host.c_str(), 0755) == 0) {
    return true;
  }
  // A folder already there is the folder asked for; a file or a link is not.
  struct stat info;
  return errno == EEXIST && ::lstat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFolderPath(const char* path) {
  std::string host;
  return HostPath(path, &host) && IsFolder(host);
}

bool RemoveFolder(const char* path) {
  NoteChange("remove folder", path);
  std::string host;
  return HostPath(path, &host) && ::rmdir(host.c_str()) == 0;
}

bool FreeSpace(const char* folder, std::int64_t* bytes) {
  if (TestFreeSpace(folder, bytes)) {
    return true;
  }
  std::string host;
  struct statvfs info;
  if (!HostPath(folder, &host) || ::statvfs(host.c_str(), &info) != 0) {
    return false;
  }
  *bytes = static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
  return true;
}

bool RenameFile(const char* fromPath, const char* toPath) {
  NoteChange("rename", fromPath);
  std::string from;
  std::string to;
  if (!HostPath(fromPath, &from) || !HostPath(toPath, &to)) {
    return false;
  }
  // MoveFileA never replaces an existing file; RENAME_NOREPLACE gives the same
  // guarantee without a window between a check and the rename.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return false;
  }
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
  if (IsFolder(from) || ::link(from.c_str(), to.c_str()) != 0) {
    return false;
  }
  return ::unlink(from.c_str()) == 0;
}

bool ClearFileAttributes(const char* path) {
  NoteChange("attributes", path);
  // Only a file of its own: chmod would follow a link to whatever it points at, and
  // a folder's permissions are not the engine's to change.
  std::string host;
  struct stat info;
  if (!HostPath(path, &host) || ::lstat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  return ::chmod(host.c_str(), (info.st_mode & 07777) | S_IWUSR | S_IRUSR) == 0;
}

bool FlushOpenFile(PlatformFile file) {
  // The file alone: the journaling file systems of Linux commit a new file's folder
  // entry with the file itself, and a flush of the folder as well would double the
  // cost of every record for nothing.
  return ::fsync(static_cast<int>(file)) == 0;
}

bool FlushFile(const char* path) {
  if (ConsumeFlushFailure()) {
    return false;
  }
  std::string host;
  if (!HostPath(path, &host)) {
    return false;
  }
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool flushed = FlushOpenFile(fd);
  ::close(fd);
  return flushed;
}

bool SetStreamTimes(StreamFile file, std::int32_t accessTime, std::int32_t modifiedTime) {
  NoteChange("times", "");
  if (ConsumeSetTimesFailure() || accessTime < 0 || modifiedTime < 0) {
    return false;
  }
  struct timespec times[2];
  WholeSecondTimes(accessTime, modifiedTime, times);
  return ::futimens(static_cast<int>(file), times) == 0;
}

bool KeepPermissions(const char* source, const char* target) {
  NoteChange("permissions", target);
  std::string from;
  std::string to;
  struct stat info;
  if (!HostPath(source, &from) || !HostPath(target, &to) || ::stat(from.c_str(), &info) != 0) {
    return false;
  }
  return ::chmod(to.c_str(), (info.st_mode & 0777) | S_IRUSR | S_IWUSR) == 0;
}

bool MakeFileReadOnly(const char* path) {
  NoteChange("attributes", path);
  std::string host;
  struct stat info;
  if (!HostPath(path, &host) || ::stat(host.c_str(), &info) != 0) {
    return false;
  }
  return ::chmod(host.c_str(), info.st_mode & 07555) == 0;
}

bool GetCurrentFolder(char* buffer, std::int32_t bufferSize) {
  char hostFolder[PATH_MAX];
  std::string folder;
  // A folder whose name code page 932 cannot spell cannot be the product's folder.
  if (::getcwd(hostFolder, sizeof hostFolder) == nullptr || !EnginePath(hostFolder, &folder)) {
    return false;
  }
  if (folder.empty() || static_cast<std::int64_t>(folder.size()) + 1 > bufferSize) {
    return false;
  }
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return true;
}

ClaimResult ClaimFolder(const char* folder, FolderClaim* claim) {
  *claim = kNoClaim;
  std::string host;
  if (!HostPath(folder, &host)) {
    return ClaimResult::Unavailable;
  }
  const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return ClaimResult::Unavailable;
  }
  // The lock belongs to this open of the folder: a second open, in this process or in
  // another, is refused, and the kernel lets it go when the descriptor closes.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? ClaimResult::Busy : ClaimResult::Unavailable;
  }
  *claim = fd;
  return ClaimResult::Held;
}

void ReleaseFolder(FolderClaim claim) {
  if (claim != kNoClaim) {
    ::close(static_cast<int>(claim));
  }
}

bool SamePath(const char* a, const char* b) {
  // The host's names are bytes compared exactly: Abc.dat and abc.dat are two files.
  return std::strcmp(a, b) == 0;
}

bool SameFile(const char* a, const char* b) {
  std::string hostA;
  std::string hostB;
  struct stat infoA;
  struct stat infoB;
  // Links followed: a name that leads to the file is that file.
  return HostPath(a, &hostA) && HostPath(b, &hostB) && ::stat(hostA.c_str(), &infoA) == 0 &&
         ::stat(hostB.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
         infoA.st_ino == infoB.st_ino;
}
