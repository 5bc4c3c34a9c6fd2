// ReadWholeFile and WriteWholeFile over the low-level calls of the platform file
// (platform_file.h), so that the chunking and the messages are the same on both builds.
#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"
#include "fileio/platform_file.h"
#include "package/checksum_table.h"
#include "ui/texts.h"

// The create-or-truncate step: the runtime's fopen "wb", closed at once. False for a
// read-only file, a folder, a missing folder.
bool CreateOrTruncate(const char* path) {
  if (ExistingReadOnlyFile(path)) {
    return false;
  }
  std::FILE* stream = std::fopen(path, "wb");
  if (stream == nullptr) {
    return false;
  }
  std::fclose(stream);
  return true;
}

namespace {

// The reads of a whole-file transfer: chunks of at most kTransferChunk bytes into the
// block, which is then size bytes of the file followed by a margin that reads as zero.
bool ReadChunksInto(PlatformFile file, std::int32_t size, unsigned char* block) {
  // The margin must read as zero: copy ops may reach past the source's end.
  std::memset(block + size, 0, kSourceImageMargin);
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

unsigned char* ReadWholeFile(WindowHandle window, const char* path, std::int32_t size) {
  const PlatformFile file = OpenForRead(path);
  if (file == kNoFile) {
    ShowWarningOk(window, path, kTextFileOpenError);
    return nullptr;
  }
  unsigned char* block = AllocateBlock(static_cast<std::int64_t>(size) + kSourceImageMargin);
  if (block == nullptr) {
    CloseFile(file);
    ShowWarningOk(window, kTextMemoryArea, kTextMemoryError);
    return nullptr;
  }
  if (!ReadChunksInto(file, size, block)) {
    CloseFile(file);
    ReleaseBlock(block);
    return nullptr;
  }
  CloseFile(file);
  return block;
}

bool ReadWholeFileInto(WindowHandle window, const char* path, std::int32_t size,
                       unsigned char* image) {
  const PlatformFile file = OpenForRead(path);
  if (file == kNoFile) {
    ShowWarningOk(window, path, kTextFileOpenError);
    return false;
  }
  const bool read = ReadChunksInto(file, size, image);
  CloseFile(file);
  return read;
}

bool WriteWholeFile(WindowHandle window, const char* path, const unsigned char* data,
                    std::int32_t size, bool* created) {
  if (created != nullptr) {
    *created = false;
  }
  // Create or truncate first, so that a successful write never leaves older,
  // longer content behind the new bytes.
  if (!CreateOrTruncate(path)) {
    ShowWarningOk(window, kTextCannotOpenFile, path);
    return false;
  }
  if (created != nullptr) {
    *created = true;
  }
  const PlatformFile file = OpenForWrite(path);
  if (file == kNoFile) {
    ShowWarningOk(window, kTextCannotOpenFile, path);
    return false;
  }
  std::int32_t offset = 0;
  std::int32_t remaining = size;
  while (remaining > 0) {
    const std::int32_t chunk = remaining < kTransferChunk ? remaining : kTransferChunk;
    NoteTransfer(TransferDirection::Write, chunk);
    if (WriteChunk(file, data + offset, chunk) != chunk) {
      CloseFile(file);
      return false;
    }
    offset += chunk;
    remaining -= chunk;
  }
  CloseFile(file);
  return true;
}

bool FileCrc32(const char* path, std::int32_t size, std::uint32_t* crc) {
  const PlatformFile file = OpenForRead(path);
  if (file == kNoFile) {
    return false;
  }
  unsigned char chunkBuffer[kTransferChunk];
  std::uint32_t value = 0;
  std::int32_t remaining = size;
  while (remaining > 0) {
    const std::int32_t chunk = remaining < kTransferChunk ? remaining : kTransferChunk;
    if (ReadChunk(file, chunkBuffer, chunk) != chunk) {
      CloseFile(file);
      return false;
    }
    value = Crc32(value, chunkBuffer, chunk);
    remaining -= chunk;
  }
  CloseFile(file);
  *crc = value;
  return true;
}
