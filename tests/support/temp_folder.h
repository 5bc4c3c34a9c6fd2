// Real temporary folders for tests, and helpers to lay files into them with given
// times and to read them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + the folder separator + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

void WriteFileBytes(const std::string& path, const Bytes& bytes);
// Writes the file and sets its access and modification times to `time`.
void WriteFileWithTime(const std::string& path, const Bytes& bytes, std::int64_t time);
Bytes ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
std::int64_t FileModifiedTime(const std::string& path);
std::int64_t FileAccessTime(const std::string& path);
// Sorted names of the entries of a folder (not recursive).
std::vector<std::string> ListFolder(const std::string& path);
// A code page 932 name as this platform's file system spells it: the same bytes on
// Windows, UTF-8 on the host (whose file layer converts every name so).
std::string OnDisk(const std::string& cp932Name);
// Opens a file for reading as a virus scanner or an indexer does: others may read it but
// not write it (on the host, which has no sharing modes: a plain read-only open). Fails,
// on Windows, while anyone holds the file open for writing. -1 when it cannot be opened.
std::intptr_t HoldLikeAScanner(const std::string& path);
void ReleaseHeldFile(std::intptr_t held);
// Deterministic pseudo-random bytes.
Bytes PatternBytes(std::size_t size, std::uint32_t seed);
