// The state behind the test hooks. The file layer asks it before each allocation and
// flush, and tells it of each transfer; nothing is armed unless a test arms it.
#include "fileio/test_hooks.h"

#include "fileio/platform_file.h"

namespace {

TransferCounts counts = {0, 0, 0};
// -1: no failure armed; otherwise the number of calls still to succeed first.
std::int32_t allocationsBeforeFailure = -1;
std::int32_t flushesBeforeFailure = -1;
std::int32_t pathOverride = -1;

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

}  // namespace

void FailNextAllocation(std::int32_t skip) {
  allocationsBeforeFailure = skip < 0 ? 0 : skip;
}

void FailNextFlush(std::int32_t skip) {
  flushesBeforeFailure = skip < 0 ? 0 : skip;
}

void UseRestorePath(RestorePath path) {
  pathOverride = path == RestorePath::Platform ? -1 : path == RestorePath::Streams ? 0 : 1;
}

std::int32_t RestorePathOverride() {
  return pathOverride;
}

bool ConsumeAllocationFailure() {
  return Consume(&allocationsBeforeFailure);
}

bool ConsumeFlushFailure() {
  return Consume(&flushesBeforeFailure);
}

void NoteTransfer(TransferDirection direction, std::int32_t chunk) {
  if (direction == TransferDirection::Read) {
    counts.reads += 1;
  } else {
    counts.writes += 1;
  }
  if (chunk > counts.largestChunk) {
    counts.largestChunk = chunk;
  }
}

TransferCounts GetTransferCounts() {
  return counts;
}

void ResetTransferCounts() {
  counts = {0, 0, 0};
}
