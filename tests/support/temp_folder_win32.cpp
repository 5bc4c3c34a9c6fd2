// The Windows side of temp_folder.h: folders under the system's temporary folder,
// paths with '\', and times read and set through the runtime, in the same convention
// as the file layer's StatFile and SetFileTimes.
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utime.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "fileio/fileio.h"
#include "tests/support/temp_folder.h"

namespace {

void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      if (name == "." || name == "..") {
        continue;
      }
      const std::string path = folder + "\\" + name;
      // Tests mark files read-only; clear that so that everything goes.
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(path);
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

struct __stat64 StatOf(const std::string& path) {
  struct __stat64 info;
  if (_stat64(path.c_str(), &info) != 0) {
    throw std::runtime_error("no such file " + path);
  }
  return info;
}

}  // namespace

TempFolder::TempFolder() {
  char base[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof base, base);
  if (length == 0 || length > MAX_PATH) {
    throw std::runtime_error("no temporary folder");
  }
  std::string folder(base, length);
  if (folder.back() == '\\') {
    folder.pop_back();
  }
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "\\upd-test-%lu-%u", GetCurrentProcessId(), serial++);
    if (CreateDirectoryA((folder + name).c_str(), nullptr)) {
      path_ = folder + name;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder under " + folder);
}

TempFolder::~TempFolder() {
  RemoveTree(path_);
}

std::string TempFolder::file(const std::string& name) const {
  return path_ + kFolderSeparator + name;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    throw std::runtime_error("cannot write " + path);
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) {
    throw std::runtime_error("cannot write " + path);
  }
}

void WriteFileWithTime(const std::string& path, const Bytes& bytes, std::int64_t time) {
  WriteFileBytes(path, bytes);
  struct __utimbuf64 times;
  times.actime = time;
  times.modtime = time;
  if (_utime64(path.c_str(), &times) != 0) {
    throw std::runtime_error("cannot set times of " + path);
  }
}

Bytes ReadFileBytes(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    throw std::runtime_error("cannot read " + path);
  }
  Bytes bytes;
  unsigned char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  std::fclose(in);
  return bytes;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::int64_t FileModifiedTime(const std::string& path) {
  return StatOf(path).st_mtime;
}

std::int64_t FileAccessTime(const std::string& path) {
  return StatOf(path).st_atime;
}

std::string OnDisk(const std::string& cp932Name) {
  return cp932Name;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot list " + path);
  }
  do {
    const std::string name = entry.cFileName;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

std::intptr_t HoldLikeAScanner(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(file);
}

void ReleaseHeldFile(std::intptr_t held) {
  if (held != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(held));
  }
}

Bytes PatternBytes(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (auto& value : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    value = static_cast<std::uint8_t>(state);
  }
  return bytes;
}
