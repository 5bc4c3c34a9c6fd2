// Hooks for tests (the library upd_fileio_test_hooks, which no program links): failures
// the file layer can be told to produce, so that the failure paths of its callers run for
// real, and counts of the transfers it made. Using any of them installs the watch.
#pragma once

#include <cstdint>

// Makes an AllocateBlock fail: the next one, or the one after `skip` further
// successful allocations.
void FailNextAllocation(std::int32_t skip = 0);
// Makes a flush (FlushStream, FlushFile) fail, in the same way.
void FailNextFlush(std::int32_t skip = 0);

// Makes a SetStreamTimes fail, in the same way: the time stamp of a target is set
// through the handle that wrote it, where no other failure can be arranged from outside.
void FailNextSetTimes(std::int32_t skip = 0);

// Makes FreeSpace report `bytes` for every volume; a negative value gives back the
// volumes' own.
void SetFreeSpace(std::int64_t bytes);
// The same for the folders under `folder` alone (a path prefix); the others report their
// volumes' own. A negative value gives back every volume's own.
void SetFreeSpaceUnder(const char* folder, std::int64_t bytes);

// Calls `listener` before every operation that changes the disk (null: no more), so that a
// test can stop a run at any of them.
void ListenToChanges(void (*listener)(const char* operation, const char* path));

struct TransferCounts {
  std::int32_t reads;         // low-level read calls of the transfers
  std::int32_t writes;        // low-level write calls of the transfers
  std::int32_t largestChunk;  // largest count handed to one of them
};
// Counts since the last reset; tests use them to check the chunking.
TransferCounts GetTransferCounts();
void ResetTransferCounts();
