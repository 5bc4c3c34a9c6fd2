// The low-level file calls under ReadWholeFile and WriteWholeFile, one set per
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
// One read of at most kTransferChunk bytes at `offset`; the count read, or -1.
std::int32_t ReadChunkAt(PlatformFile file, std::int64_t offset, unsigned char* buffer,
                         std::int32_t count);
// Appends `length` bytes of `from`, from `offset` on, to `to` by the platform's own
// means; -1 when it has none (the caller then copies in chunks), else the bytes copied.
std::int64_t CopyRangeInKernel(PlatformFile from, std::int64_t offset, PlatformFile to,
                               std::int64_t length);
// Starts the write-back of the file's dirty pages and returns at once; nothing where
// the platform has no such call.
void StartWriteBack(PlatformFile file);
// The platform's choice between images and streams, before any test says otherwise.
bool PlatformImagesFirst();

// True when a test has armed a failure of this allocation or flush (each platform's
// AllocateBlock and FlushFile ask first).
bool ConsumeAllocationFailure();
bool ConsumeFlushFailure();
// -1: the platform's choice; 0: always stream; 1: images first (tests of both paths).
std::int32_t RestorePathOverride();
// Tells the test hooks of one low-level transfer.
enum class TransferDirection { Read, Write };
void NoteTransfer(TransferDirection direction, std::int32_t chunk);
