// The low-level file calls under the whole-file and streamed transfers, one set per
// platform (_lopen/_lread/_lwrite/_lclose and fopen on Windows, POSIX on the host).
#pragma once

#include <cstdint>
#include <cstdio>

using PlatformFile = std::intptr_t;
constexpr PlatformFile kNoFile = -1;

// Read access; others may read the file meanwhile but not write it.
PlatformFile OpenForRead(const char* path);
// Write access to an existing file, at position 0.
PlatformFile OpenForWrite(const char* path);
// The runtime's fopen, with the path spelt as the platform's file system spells it.
std::FILE* OpenRuntimeStream(const char* path, const char* mode);
// Creates a file or cuts an existing one to length 0, as the runtime's fopen "wb" and
// fclose do; false for a read-only file, a folder, a missing folder.
bool CreateOrTruncate(const char* path);
// An existing file that carries the read-only mark (on the host: no owner write
// permission, enforced for root too), which must not be opened for writing.
bool ExistingReadOnlyFile(const char* path);
// One transfer of at most kTransferChunk bytes; the count moved, or -1.
std::int32_t ReadChunk(PlatformFile file, unsigned char* buffer, std::int32_t count);
std::int32_t WriteChunk(PlatformFile file, const unsigned char* buffer, std::int32_t count);
void CloseFile(PlatformFile file);
// One read of at most kStreamReadLimit bytes at `offset`; the count read, or -1.
std::int32_t ReadChunkAt(PlatformFile file, std::int64_t offset, unsigned char* buffer,
                         std::int32_t count);
// Appends `length` bytes of `from`, from `offset` on, to `to` by the platform's own
// means; -1 when it has none (the caller then copies in chunks), else the bytes copied.
std::int64_t CopyRangeInKernel(PlatformFile from, std::int64_t offset, PlatformFile to,
                               std::int64_t length);
// Starts the write-back of the file's dirty pages and returns at once; nothing where
// the platform has no such call.
void StartWriteBack(PlatformFile file);
// Waits until the open file's bytes and times are on the disk.
bool FlushOpenFile(PlatformFile file);

// What a test may have armed (file_watch.cpp): each platform's AllocateBlock, the
// flushes and SetStreamTimes ask first, and the transfers tell of each chunk. Without a watch
// installed nothing fails and nothing is counted.
bool ConsumeAllocationFailure();
bool ConsumeFlushFailure();
bool ConsumeSetTimesFailure();
// A free space a test has set in place of the volume's; false when none is set.
bool TestFreeSpace(const char* folder, std::int64_t* bytes);
enum class TransferDirection { Read, Write };
// Every operation that changes the disk tells the watch first (path "" where none is known).
void NoteChange(const char* operation, const char* path);
void NoteTransfer(TransferDirection direction, std::int32_t chunk);
