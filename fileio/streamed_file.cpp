// The streamed transfers over the low-level calls of the platform file, so that the
// chunking is that of the whole-file transfers on both builds.
#include <cstring>

#include "fileio/fileio.h"
#include "fileio/platform_file.h"

namespace {

// One chunk for reading and one of zeros: a streamed restore runs where memory is short,
// and asks for none. Neither is const, so that neither takes room in the program file.
unsigned char chunkBuffer[kTransferChunk];
unsigned char zeroChunk[kTransferChunk];

std::int32_t ChunkOf(std::int64_t length) {
  return length < kTransferChunk ? static_cast<std::int32_t>(length) : kTransferChunk;
}

bool WriteInChunks(PlatformFile to, const unsigned char* bytes, std::int64_t length,
                   bool sameChunk) {
  while (length > 0) {
    const std::int32_t chunk = ChunkOf(length);
    NoteChange("write", "");
    NoteTransfer(TransferDirection::Write, chunk);
    if (WriteChunk(to, bytes, chunk) != chunk) {
      return false;
    }
    length -= chunk;
    if (!sameChunk) {
      bytes += chunk;
    }
  }
  return true;
}

}  // namespace

StreamFile OpenStreamSource(const char* path) {
  const PlatformFile file = OpenForRead(path);
  return file == kNoFile ? kNoStream : file;
}

StreamFile OpenStreamTarget(const char* path, bool* created) {
  *created = false;
  // Create or truncate first, so that a successful write never leaves older, longer
  // content behind the new bytes.
  if (!CreateOrTruncate(path)) {
    return kNoStream;
  }
  *created = true;
  const PlatformFile file = OpenForWrite(path);
  return file == kNoFile ? kNoStream : file;
}

bool StreamRead(StreamFile from, std::int64_t offset, std::uint8_t* buffer, std::int32_t length) {
  NoteTransfer(TransferDirection::Read, length);
  return ReadChunkAt(from, offset, buffer, length) == length;
}

bool StreamCopy(StreamFile from, std::int64_t offset, StreamFile to, std::int64_t length) {
  NoteChange("copy", "");
  const std::int64_t copied = CopyRangeInKernel(from, offset, to, length);
  if (copied >= 0) {
    return copied == length;
  }
  while (length > 0) {
    const std::int32_t chunk = ChunkOf(length);
    if (!StreamRead(from, offset, chunkBuffer, chunk) ||
        !WriteInChunks(to, chunkBuffer, chunk, false)) {
      return false;
    }
    offset += chunk;
    length -= chunk;
  }
  return true;
}

bool StreamWrite(StreamFile to, const std::uint8_t* bytes, std::int64_t length) {
  return WriteInChunks(to, bytes, length, false);
}

bool StreamZeros(StreamFile to, std::int64_t length) {
  return WriteInChunks(to, zeroChunk, length, true);
}

void StreamStartWriteBack(StreamFile file) {
  StartWriteBack(file);
}

bool FlushStream(StreamFile file) {
  if (ConsumeFlushFailure()) {
    return false;
  }
  return FlushOpenFile(file);
}

void CloseStream(StreamFile file) {
  CloseFile(file);
}
