/*
 * Opens a file either read whole into memory or through a host reader, and gives it as a
 * ByteSource.
 */
#include "tools/builder/build_file.h"

namespace {

bool ReadAt(void* context, std::int64_t at, std::uint8_t* buffer, std::int32_t length) {
  return ReadHostFileAt(static_cast<BuildFile*>(context)->reader, at, buffer, length);
}

}  // namespace

BuildFile::~BuildFile() {
  if (open) {
    CloseHostFileReader(&reader);
  }
}

bool OpenBuildFile(const std::string& path, std::int64_t size, std::int64_t wholeLimit,
                   BuildFile* file, std::string* error) {
  if (size <= wholeLimit) {
    if (!ReadHostFile(path, size, &file->bytes, error)) {
      return false;
    }
    file->source = MemorySource(file->bytes.get(), size);
    return true;
  }
  if (!OpenHostFileReader(path, size, &file->reader, error)) {
    return false;
  }
  file->open = true;
  // With `whole` null, every read goes through ReadAt with this BuildFile as context, so `file`
  // must stay at its address for as long as `source` is used.
  file->source = ByteSource{size, nullptr, &ReadAt, file};
  return true;
}
