// Hooks for tests: failures the file layer can be told to produce, so that the
// failure paths of its callers run for real, and counts of the transfers it made.
#pragma once

#include <cstdint>

// Makes an AllocateBlock fail: the next one, or the one after `skip` further
// successful allocations.
void FailNextAllocation(std::int32_t skip = 0);
// Makes a FlushFile fail, in the same way.
void FailNextFlush(std::int32_t skip = 0);

// Which way records are rebuilt: the platform's own (images first on Windows, streams on
// the host), or one of the two for every platform, so that both paths run the same tests.
enum class RestorePath { Platform, Streams, ImagesFirst };
void UseRestorePath(RestorePath path);

struct TransferCounts {
  std::int32_t reads;         // low-level read calls made by ReadWholeFile
  std::int32_t writes;        // low-level write calls made by WriteWholeFile
  std::int32_t largestChunk;  // largest count handed to one of them
};
// Counts since the last reset; tests use them to check the chunking.
TransferCounts GetTransferCounts();
void ResetTransferCounts();
