// A file the builder reads: whole in memory when it is small, else through windows over
// the file, so that two files of a gigabyte never stand in memory together.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/builder/byte_source.h"
#include "tools/builder/tool_files.h"

// Files up to this size are read whole: two of them, the matcher's table and the package
// stay within a few hundred megabytes, also in the 32-bit updpkg.exe.
constexpr std::int64_t kWholeFileLimit = std::int64_t{64} << 20;

struct BuildFile {
  std::unique_ptr<std::uint8_t[]> bytes;  // the whole file, or null
  HostFileReader reader;
  bool open = false;  // `reader` is open
  ByteSource source;

  BuildFile() = default;
  BuildFile(const BuildFile&) = delete;
  BuildFile& operator=(const BuildFile&) = delete;
  ~BuildFile();
};

// Opens `path`, which holds `size` bytes: read whole up to `wholeLimit`, else a reader.
// False with a message when it cannot be read.
bool OpenBuildFile(const std::string& path, std::int64_t size, std::int64_t wholeLimit,
                   BuildFile* file, std::string* error);
