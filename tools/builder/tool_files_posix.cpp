// The package tool's file access on the host: POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "package/names.h"
#include "tools/builder/folder_walking.h"
#include "tools/builder/name_encoding.h"
#include "tools/builder/tool_files.h"

namespace {

// Whether a name holds a backslash that is not the second byte of a double-byte
// character: a package would read it as a folder separator.
bool HoldsSeparatorByte(const char* name) {
  // A lead byte with a byte after it is stepped over together with that byte, so a two-byte
  // character whose second byte is 0x5C is never read as a separator. A lead byte that ends the
  // name is tested on its own.
  for (const char* at = name; *at != '\0'; ++at) {
    if (Cp932LeadByte(static_cast<unsigned char>(*at)) && at[1] != '\0') {
      ++at;
    } else if (*at == '\\') {
      return true;
    }
  }
  return false;
}

// Sizes and times come from the status as given, with the modification time in whole seconds
// (st_mtime has no nanoseconds). Device and inode make the identity, so two paths to one file
// compare equal with SameFile.
void FillStatus(const struct stat& info, const std::string& name, FoundFile* file) {
  file->name = name;
  file->size = static_cast<std::int64_t>(info.st_size);
  file->modifiedTime = static_cast<std::int64_t>(info.st_mtime);
  file->identity = {static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
}

// Reads one folder and recurses into its subfolders; `prefix` is the folder's package name ("" at
// the root), so each entry's name is joined with '\'. Every failure breaks out of the loop rather
// than returning, so the directory is always closed. RefuseUnformed and RefusedByRule decide
// whether a refused name stops the walk or is passed over.
bool Walk(Walking* w, const std::string& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    *w->Error() = "cannot read folder " + folder + ": " + LastErrorText();
    return false;
  }
  bool ok = true;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared before each call,
    // tells the two apart.
    errno = 0;
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        *w->Error() = "cannot read folder " + folder + ": " + LastErrorText();
        ok = false;
      }
      break;
    }
    const char* leaf = entry->d_name;
    if (std::strcmp(leaf, ".") == 0 || std::strcmp(leaf, "..") == 0) {
      continue;
    }
    const std::string path = folder + "/" + leaf;
    std::string packageLeaf;
    // The leaf is turned from the folder's spelling into the package form. When it has none, the
    // full host path goes to RefuseUnformed, and a false from it ends the walk.
    if (!ConvertName(leaf, NameCharset::Folder, NameCharset::Package, &packageLeaf)) {
      if (!RefuseUnformed(w, path)) {
        ok = false;
        break;
      }
      continue;
    }
    const std::string name = prefix.empty() ? packageLeaf : prefix + "\\" + packageLeaf;
    bool goOn = false;
    // The rule is tested on the package name before any status is read, so a refused name is never
    // opened. goOn tells whether the walk continues past it.
    if (RefusedByRule(w, name, &goOn)) {
      if (!goOn) {
        ok = false;
        break;
      }
      continue;
    }
    struct stat link;
    struct stat info;
    // lstat shows whether the entry is itself a link, and stat shows what it leads to. A dangling
    // link fails stat and stops the walk with an error rather than a note.
    if (::lstat(path.c_str(), &link) != 0 || ::stat(path.c_str(), &info) != 0) {
      *w->Error() = "cannot read the status of " + path + ": " + LastErrorText();
      ok = false;
      break;
    }
    // This is tested on the converted package form, since the 0x5C a package would split on only
    // exists there.
    if (HoldsSeparatorByte(packageLeaf.c_str())) {
      *w->Error() =
          "the name " + path + " holds a backslash, which a package reads as a folder separator";
      ok = false;
      break;
    }
    // A link to a folder is skipped, so the walk cannot loop back into an ancestor or list one
    // tree twice. A link to a file is followed: `info` holds the target's status, and so does the
    // identity.
    if (S_ISDIR(info.st_mode)) {
      if (S_ISLNK(link.st_mode)) {
        w->Notes()->push_back("skipped " + path + ": a link to a folder");
        continue;
      }
      // The folder is listed before its contents are walked, so it is recorded even when it proves
      // empty.
      if (w->folders != nullptr) {
        w->folders->push_back(name);
      }
      if (!Walk(w, path, name)) {
        ok = false;
        break;
      }
    } else if (S_ISREG(info.st_mode)) {
      FoundFile file;
      FillStatus(info, name, &file);
      w->files->push_back(file);
    } else {
      w->Notes()->push_back("skipped " + path + ": not a regular file");
    }
  }
  ::closedir(dir);
  return ok;
}

// Reads in pieces of at most 1 << 24 bytes and retries on EINTR; for example, 40 << 20 bytes are
// asked for as 16, 16 and 8 << 20. A return of 0 (end of file before `size`) or an error gives
// false.
bool ReadAll(int fd, std::uint8_t* bytes, std::int64_t size) {
  std::int64_t done = 0;
  while (done < size) {
    const std::int64_t want = size - done < (1 << 24) ? size - done : (1 << 24);
    const ssize_t got = ::read(fd, bytes + done, static_cast<std::size_t>(want));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    done += got;
  }
  return true;
}

}  // namespace

bool WalkFolder(const std::string& root, std::vector<FoundFile>* files,
                std::vector<std::string>* notes, std::string* error,
                std::vector<WalkRefusal>* refused, std::vector<std::string>* folders) {
  struct stat info;
  // stat follows links, so the root may itself be a link to a folder.
  if (::stat(root.c_str(), &info) != 0) {
    *error = "cannot read folder " + root + ": " + LastErrorText();
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = root + " is not a folder";
    return false;
  }
  Walking w{root, files, notes, error, refused, false, {}, {}, folders};
  return Walk(&w, root, "") && !w.refused;
}

// Yields root, then '/' unless root already ends in one, then the name; root "pkg" and name
// "a\b.txt" give "pkg/a/b.txt". An empty root gives a path under "/".
std::string JoinHostPath(const std::string& root, const std::string& name) {
  std::string path = root;
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  // The separators are found in code page 932, before the name becomes the folder's
  // spelling, where a 0x5C may no longer follow a lead byte.
  std::string relative;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // A lead byte and the byte after it are copied as a pair, so a trailing 0x5C stays a character
    // and does not become '/'.
    if (Cp932LeadByte(byte) && i + 1 < name.size()) {
      relative += name[i];
      relative += name[i + 1];
      ++i;
    } else {
      relative += byte == '\\' ? '/' : name[i];
    }
  }
  std::string spelt;
  // A name with no spelling here names no file here; its bytes as they are fail as such.
  return path + (ConvertName(relative, NameCharset::Package, NameCharset::Folder, &spelt)
                     ? spelt
                     : relative);
}

bool StatHostFile(const std::string& path, FoundFile* status) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    return false;
  }
  // The name recorded is the path itself, not a package name.
  FillStatus(info, path, status);
  return true;
}

bool IsHostFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ReadHostFile(const std::string& path, std::int64_t size,
                  std::unique_ptr<std::uint8_t[]>* bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + LastErrorText();
    return false;
  }
  // One byte more than expected, so that a file that grew is noticed.
  bytes->reset(new std::uint8_t[static_cast<std::size_t>(size) + 1]);
  std::uint8_t extra;
  // After `size` bytes, the one-byte read must return 0 (end of file). A file that grew returns 1
  // and a file that shrank fails in ReadAll, and both report the same message.
  const bool ok = ReadAll(fd, bytes->get(), size) && ::read(fd, &extra, 1) == 0;
  ::close(fd);
  if (!ok) {
    *error = "cannot read " + path + " (it changed while being read?)";
  }
  return ok;
}

bool ReadHostFileWhole(const std::string& path, std::int64_t limit,
                       std::vector<std::uint8_t>* bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + LastErrorText();
    return false;
  }
  struct stat info;
  bool ok = ::fstat(fd, &info) == 0;
  // A folder can be opened read-only here, so it is caught by its status. A failed fstat is
  // reported the same way.
  if (!ok || S_ISDIR(info.st_mode)) {
    *error = path + " is not a file";
    ::close(fd);
    return false;
  }
  // The limit is checked against the size at opening, and exactly that many bytes are read; bytes
  // added later are ignored.
  if (info.st_size > limit) {
    *error = path + " is too large: " + std::to_string(static_cast<long long>(info.st_size)) +
             " bytes, at most " + std::to_string(static_cast<long long>(limit)) + " allowed";
    ::close(fd);
    return false;
  }
  bytes->resize(static_cast<std::size_t>(info.st_size));
  ok = ReadAll(fd, bytes->data(), info.st_size);
  ::close(fd);
  if (!ok) {
    *error = "cannot read " + path + ": " + LastErrorText();
  }
  return ok;
}

bool OpenHostFileReader(const std::string& path, std::int64_t size, HostFileReader* reader,
                        std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + LastErrorText();
    return false;
  }
  struct stat info;
  // The size is compared only once, at opening; a file that shrinks later shows up as a failing
  // ReadHostFileAt.
  if (::fstat(fd, &info) != 0 || static_cast<std::int64_t>(info.st_size) != size) {
    *error = "cannot read " + path + " (it changed while being read?)";
    ::close(fd);
    return false;
  }
  reader->handle = fd;
  reader->size = size;
  return true;
}

bool ReadHostFileAt(const HostFileReader& reader, std::int64_t at, std::uint8_t* bytes,
                    std::int32_t length) {
  const int fd = static_cast<int>(reader.handle);
  std::int32_t done = 0;
  while (done < length) {
    // pread takes its own offset and leaves the descriptor's position alone. The loop goes on
    // after short reads, and a return of 0 means the file ends before `length` bytes.
    const ssize_t got = ::pread(fd, bytes + done, static_cast<std::size_t>(length - done),
                                static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    done += static_cast<std::int32_t>(got);
  }
  return true;
}

void CloseHostFileReader(HostFileReader* reader) {
  ::close(static_cast<int>(reader->handle));
  // -1 marks the reader as closed.
  reader->handle = -1;
}

bool CreateFileBeside(const std::string& path, std::string* created, std::FILE** stream,
                      std::string* error) {
  *created = path + ".XXXXXX";
  // mkstemp replaces the six X's with characters that give an unused name and creates the file
  // exclusively, with owner-only permissions.
  const int fd = ::mkstemp(created->data());
  if (fd < 0) {
    *error = "cannot create a file beside " + path + ": " + LastErrorText();
    return false;
  }
  // mkstemp makes the file private; a package is an ordinary file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  *stream = ::fdopen(fd, "wb");
  if (*stream == nullptr) {
    *error = "cannot write " + *created + ": " + LastErrorText();
    ::close(fd);
    ::unlink(created->c_str());
    return false;
  }
  return true;
}

bool RenameOverHostFile(const std::string& from, const std::string& to) {
  // rename replaces `to` in one step only within one file system, which holds here because the
  // temporary file is made beside the final path.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

OutputPlace ExamineOutputPlace(const std::string& path) {
  struct stat info;
  // stat follows links, so a link to a regular file counts as a regular file.
  if (::stat(path.c_str(), &info) != 0) {
    // A dangling link counts as free: the rename replaces the link, not what it names.
    return errno == ENOENT ? OutputPlace::kFree : OutputPlace::kUnreadable;
  }
  return S_ISREG(info.st_mode) ? OutputPlace::kRegularFile : OutputPlace::kOther;
}

void DeleteHostFile(const std::string& path) {
  ::unlink(path.c_str());
}

std::string LastErrorText() {
  return std::strerror(errno);
}

bool IsTerminal(std::FILE* stream) {
  return ::isatty(::fileno(stream)) != 0;
}

bool MakeTrialFolder(std::string* path, std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp fills in the X's and creates a folder
  // only its owner can enter.
  std::string pattern =
      std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/updpkg-trial-XXXXXX";
  if (::mkdtemp(&pattern[0]) == nullptr) {
    *error = "cannot make a folder for the trial in " + pattern + ": " + LastErrorText();
    return false;
  }
  *path = pattern;
  return true;
}

bool MakeHostFolder(const std::string& path) {
  struct stat info;
  // EEXIST is accepted only when a folder stands at the path; a file of that name fails.
  return ::mkdir(path.c_str(), 0755) == 0 ||
         (errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

bool CopyHostFile(const std::string& from, const std::string& to, std::int64_t modifiedTime,
                  std::string* error) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (in < 0 || ::fstat(in, &info) != 0) {
    *error = "cannot read " + from + ": " + LastErrorText();
    if (in >= 0) {
      ::close(in);
    }
    return false;
  }
  // O_EXCL makes the copy fail if `to` exists. The permission bits are copied from the original.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
  if (out < 0) {
    *error = "cannot create " + to + ": " + LastErrorText();
    ::close(in);
    return false;
  }
  // Inside the kernel where the file system can (a clone on some), in user space else.
  bool ok = true;
  // With null offsets, copy_file_range moves both descriptors' file positions. When it fails or
  // returns 0, the read/write loop below goes on from those positions, so nothing is copied twice
  // and a file copied whole only meets end of file there.
  for (off_t left = info.st_size; left > 0;) {
    const ssize_t copied =
        ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
    if (copied <= 0) {
      break;
    }
    left -= copied;
  }
  // Static, so the 1 MiB stays off the stack; every call shares this one buffer.
  static std::uint8_t buffer[1 << 20];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    // Short writes are continued. An EINTR adds nothing and retries, and any other failure ends
    // the copy.
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      ok = put > 0 || (put < 0 && errno == EINTR);
      done += put > 0 ? put : 0;
    }
    if (!ok) {
      break;
    }
  }
  // Access time and modification time are both set to `modifiedTime`, with no nanoseconds.
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(modifiedTime);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ok = ok && ::futimens(out, times) == 0;
  if (!ok) {
    *error = "cannot copy " + from + " to " + to + ": " + LastErrorText();
  }
  ::close(in);
  // A failing close of the copy makes the result false, even after every write succeeded.
  ok = ::close(out) == 0 && ok;
  return ok;
}

namespace {

// With FTW_DEPTH, each folder arrives as FTW_DP after its contents and is removed with rmdir.
// Every other entry, links included, is unlinked. Returning 0 keeps the walk going past any
// failure.
int RemoveEntry(const char* path, const struct stat*, int kind, struct FTW*) {
  if (kind == FTW_DP) {
    ::rmdir(path);
  } else {
    ::unlink(path);
  }
  return 0;
}

}  // namespace

void RemoveHostTree(const std::string& path) {
  ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool EngineFolderPath(const std::string& hostPath, std::string* enginePath) {
  // The host spelling is turned into code page 932; false when some name in the path has no such
  // form.
  return ConvertName(hostPath, NameCharset::Folder, NameCharset::Package, enginePath);
}

double ElapsedSeconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
