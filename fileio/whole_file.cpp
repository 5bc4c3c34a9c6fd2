// ReadWholeFile and WriteWholeFile over the low-level calls of the platform file
// (platform_file.h), so that the chunking is the same on both builds.
#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"
#include "fileio/platform_file.h"

// The create-or-truncate step: the runtime's fopen "wb", closed at once. False for a
// read-only file, a folder, a missing folder.
bool CreateOrTruncate(const char* path) {
  if (ExistingReadOnlyFile(path)) {
    return false;
  }
  NoteChange("create", path);
  std::FILE* stream = OpenRuntimeStream(path, "wb");
  if (stream == nullptr) {
    return false;
  }
  std::fclose(stream);
  return true;
}

namespace {

// The reads of a whole-file transfer: chunks of at most kTransferChunk bytes into the
// block, which is then size bytes of the file followed by a margin that reads as zero.
bool ReadChunksInto(PlatformFile file, std::int32_t size, std::int32_t margin,
                    unsigned char* block) {
  // The margin must read as zero: copy ops may reach past the source's end.
  std::memset(block + size, 0, static_cast<std::size_t>(margin));
  std::int32_t offset = 0;
  std::int32_t remaining = size;
  while (remaining > 0) {
    const std::int32_t chunk = remaining < kTransferChunk ? remaining : kTransferChunk;
    NoteTransfer(TransferDirection::Read, chunk);
    if (ReadChunk(file, block + offset, chunk) != chunk) {
      return false;
    }
    offset += chunk;
    remaining -= chunk;
  }
  return true;
}

}  // namespace

FileProblem ReadWholeFile(const char* path, std::int32_t size, std::int32_t margin,
                          unsigned char** block) {
  *block = nullptr;
  const PlatformFile file = OpenForRead(path);
  if (file == kNoFile) {
    return FileProblem::Open;
  }
  unsigned char* taken = AllocateBlock(static_cast<std::int64_t>(size) + margin);
  if (taken == nullptr) {
    CloseFile(file);
    return FileProblem::NoMemory;
  }
  if (!ReadChunksInto(file, size, margin, taken)) {
    CloseFile(file);
    ReleaseBlock(taken);
    return FileProblem::Short;
  }
  CloseFile(file);
  *block = taken;
  return FileProblem::None;
}

FileProblem ReadWholeFileInto(const char* path, std::int32_t size, std::int32_t margin,
                              unsigned char* image) {
  const PlatformFile file = OpenForRead(path);
  if (file == kNoFile) {
    return FileProblem::Open;
  }
  const bool read = ReadChunksInto(file, size, margin, image);
  CloseFile(file);
  return read ? FileProblem::None : FileProblem::Short;
}

FileProblem WriteWholeFile(const char* path, const unsigned char* data, std::int32_t size,
                           bool* created) {
  bool made = false;
  const StreamFile file = OpenStreamTarget(path, &made);
  if (created != nullptr) {
    *created = made;
  }
  if (file == kNoStream) {
    return FileProblem::Open;
  }
  const bool written = StreamWrite(file, data, size);
  CloseStream(file);
  return written ? FileProblem::None : FileProblem::Short;
}
