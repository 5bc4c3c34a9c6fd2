// The state behind the test hooks. The file layer asks it before each allocation and
// flush, and tells it of each transfer; nothing is armed unless a test arms it.
#include "fileio/test_hooks.h"

#include <string>

#include "fileio/file_watch.h"

namespace {

TransferCounts counts = {0, 0, 0};
// -1: no failure armed; otherwise the number of calls still to succeed first.
std::int32_t allocationsBeforeFailure = -1;
std::int32_t flushesBeforeFailure = -1;
std::int32_t setTimesBeforeFailure = -1;
std::int64_t freeSpace = -1;
std::string freeSpaceUnder;
void (*changeListener)(const char*, const char*) = nullptr;

bool Consume(std::int32_t* before) {
  if (*before < 0) {
    return false;
  }
  if (*before == 0) {
    *before = -1;
    return true;
  }
  *before -= 1;
  return false;
}

bool FailAllocation() {
  return Consume(&allocationsBeforeFailure);
}

bool FailFlush() {
  return Consume(&flushesBeforeFailure);
}

bool FailSetTimes() {
  return Consume(&setTimesBeforeFailure);
}

void Note(bool write, std::int32_t chunk) {
  if (write) {
    counts.writes += 1;
  } else {
    counts.reads += 1;
  }
  if (chunk > counts.largestChunk) {
    counts.largestChunk = chunk;
  }
}

std::int64_t FreeSpaceNow(const char* folder) {
  if (!freeSpaceUnder.empty() &&
      std::string(folder).compare(0, freeSpaceUnder.size(), freeSpaceUnder) != 0) {
    return -1;
  }
  return freeSpace;
}

void BeforeChange(const char* operation, const char* path) {
  if (changeListener != nullptr) {
    changeListener(operation, path);
  }
}

const FileLayerWatch kWatch = {FailAllocation, FailFlush,    FailSetTimes,
                               Note,           FreeSpaceNow, BeforeChange};

void Install() {
  WatchFileLayer(&kWatch);
}

// Watching from the start: a test that only reads the counts counts from there.
const bool installedAtStart = (Install(), true);

}  // namespace

void FailNextAllocation(std::int32_t skip) {
  Install();
  allocationsBeforeFailure = skip < 0 ? 0 : skip;
}

void FailNextFlush(std::int32_t skip) {
  Install();
  flushesBeforeFailure = skip < 0 ? 0 : skip;
}

void FailNextSetTimes(std::int32_t skip) {
  Install();
  setTimesBeforeFailure = skip < 0 ? 0 : skip;
}

TransferCounts GetTransferCounts() {
  static_cast<void>(installedAtStart);
  return counts;
}

void ResetTransferCounts() {
  Install();
  counts = {0, 0, 0};
}

void ListenToChanges(void (*listener)(const char* operation, const char* path)) {
  Install();
  changeListener = listener;
}

void SetFreeSpace(std::int64_t bytes) {
  Install();
  freeSpace = bytes;
  freeSpaceUnder.clear();
}

void SetFreeSpaceUnder(const char* folder, std::int64_t bytes) {
  Install();
  freeSpace = bytes;
  freeSpaceUnder = bytes < 0 ? "" : folder;
}
