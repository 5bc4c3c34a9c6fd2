// The low-level file calls under ReadWholeFile and WriteWholeFile, one set per
// platform (_lopen/_lread/_lwrite/_lclose and fopen on Windows, POSIX on the host).
#pragma once

#include <cstdint>

using PlatformFile = std::intptr_t;
constexpr PlatformFile kNoFile = -1;

// Read access; others may read the file meanwhile but not write it.
PlatformFile OpenForRead(const char* path);
// Write access to an existing file, at position 0.
PlatformFile OpenForWrite(const char* path);
// An existing file that carries the read-only mark (on the host: no owner write
// permission, enforced for root too), which must not be opened for writing.
bool ExistingReadOnlyFile(const char* path);
// One transfer of at most kTransferChunk bytes; the count moved, or -1.
std::int32_t ReadChunk(PlatformFile file, unsigned char* buffer, std::int32_t count);
std::int32_t WriteChunk(PlatformFile file, const unsigned char* buffer, std::int32_t count);
void CloseFile(PlatformFile file);

// True when a test has armed a failure of this allocation or flush (each platform's
// AllocateBlock and FlushFile ask first).
bool ConsumeAllocationFailure();
bool ConsumeFlushFailure();
// Tells the test hooks of one low-level transfer.
enum class TransferDirection { Read, Write };
void NoteTransfer(TransferDirection direction, std::int32_t chunk);
