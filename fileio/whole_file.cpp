// ReadWholeFile and WriteWholeFile over the low-level calls of the platform file
// (platform_file.h), so that the chunking and the messages are the same on both builds.
#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"
#include "fileio/platform_file.h"
#include "ui/texts.h"

namespace {
TransferCounts counts = {0, 0, 0};
// -1: no failure armed; otherwise the number of allocations still to succeed first.
std::int32_t allocationsBeforeFailure = -1;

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

void NoteChunk(std::int32_t chunk) {
  if (chunk > counts.largestChunk) {
    counts.largestChunk = chunk;
  }
}
}  // namespace

void FailNextAllocation(std::int32_t skip) {
  allocationsBeforeFailure = skip < 0 ? 0 : skip;
}

bool ConsumeAllocationFailure() {
  if (allocationsBeforeFailure < 0) {
    return false;
  }
  if (allocationsBeforeFailure == 0) {
    allocationsBeforeFailure = -1;
    return true;
  }
  allocationsBeforeFailure -= 1;
  return false;
}

TransferCounts GetTransferCounts() {
  return counts;
}
void ResetTransferCounts() {
  counts = {0, 0, 0};
}

unsigned char* ReadWholeFile(WindowHandle window, const char* path, std::int32_t size) {
  const PlatformFile file = OpenForRead(path);
  if (file == kNoFile) {
    ShowWarningOk(window, path, kTextFileOpenError);
    return nullptr;
  }
  unsigned char* block = AllocateBlock(static_cast<std::int64_t>(size) + kSourceMargin);
  if (block == nullptr) {
    CloseFile(file);
    ShowWarningOk(window, kTextMemoryArea, kTextMemoryError);
    return nullptr;
  }
  // The margin must read as zero: copy ops may reach past the source's end.
  std::memset(block + size, 0, kSourceMargin);
  std::int32_t offset = 0;
  std::int32_t remaining = size;
  while (remaining > 0) {
    const std::int32_t chunk = remaining < kTransferChunk ? remaining : kTransferChunk;
    counts.reads += 1;
    NoteChunk(chunk);
    if (ReadChunk(file, block + offset, chunk) != chunk) {
      CloseFile(file);
      ReleaseBlock(block);
      return nullptr;
    }
    offset += chunk;
    remaining -= chunk;
  }
  CloseFile(file);
  return block;
}

int WriteWholeFile(WindowHandle window, const char* path, const unsigned char* data,
                   std::int32_t size) {
  // Create or truncate first, so that a successful write never leaves older,
  // longer content behind the new bytes.
  if (!CreateOrTruncate(path)) {
    ShowWarningOk(window, kTextCannotOpenFile, path);
    return 0;
  }
  const PlatformFile file = OpenForWrite(path);
  if (file == kNoFile) {
    ShowWarningOk(window, kTextCannotOpenFile, path);
    return 0;
  }
  std::int32_t offset = 0;
  std::int32_t remaining = size;
  while (remaining > 0) {
    const std::int32_t chunk = remaining < kTransferChunk ? remaining : kTransferChunk;
    counts.writes += 1;
    NoteChunk(chunk);
    if (WriteChunk(file, data + offset, chunk) != chunk) {
      CloseFile(file);
      return 0;
    }
    offset += chunk;
    remaining -= chunk;
  }
  CloseFile(file);
  return 1;
}
