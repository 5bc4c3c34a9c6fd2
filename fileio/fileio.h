// File and memory operations the engine relies on. One implementation is linked
// per build: posix.cpp on the host, win32.cpp for Windows. Paths are
// NUL-terminated byte strings (code page 932 on Windows), composed by callers.
//
// Only ReadWholeFile and WriteWholeFile show messages (through the user-interface
// seam); every other operation reports failure by its result alone.
#pragma once

#include <cstdint>

#include "ui/user_interface.h"

// The folder separator of this platform: '\' on Windows, '/' on the host.
extern const char kFolderSeparator;

// Zero margin that follows the source bytes in a SourceImage.
constexpr std::int32_t kSourceMargin = 100000;
// Largest count handed to one low-level read or write.
constexpr std::int32_t kTransferChunk = 32768;
// Size of the buffers that hold a folder (the current folder, or one chosen in the dialog).
constexpr std::int32_t kFolderBufferSize = 260;

// ---- memory blocks -------------------------------------------------------
// A block of `size` bytes, not cleared, or null when it cannot be had (also for
// a negative size). Released with ReleaseBlock, on the same paths as Windows'
// GlobalUnlock + GlobalFree through GlobalHandle.
unsigned char* AllocateBlock(std::int64_t size);
void ReleaseBlock(unsigned char* block);

// ---- whole-file transfers --------------------------------------------------
// Reads the first `size` bytes of `path` into a new block of size + kSourceMargin
// bytes whose margin reads as zero. Null on failure; the messages:
//   open fails:    text = the path, caption "ファイルオープンエラー！"
//   no memory:     text "メモリーエリアが確保できません", caption "メモリーエラー！"
//   short read:    no message.
unsigned char* ReadWholeFile(WindowHandle window, const char* path, std::int32_t size);

// Creates or truncates `path` and writes `size` bytes of `data`. 1 when written
// whole, 0 on failure; when it cannot be created or opened: text
// "ファイルがオープンできません。", caption = the path; a short write: no message.
int WriteWholeFile(WindowHandle window, const char* path, const unsigned char* data,
                   std::int32_t size);

// ---- single platform operations ---------------------------------------------
struct FileStatus {
  std::int32_t size;          // low 32 bits of the size
  std::int32_t modifiedTime;  // seconds since 1970 UTC, -1 when not expressible
};

// 0 when the path names an existing file or folder, -1 otherwise (also for "?" or "*").
int StatFile(const char* path, FileStatus* status);
// Sets access and modification time; 0 when set, -1 on failure (missing or read-only file,
// negative time).
int SetFileTimes(const char* path, std::int32_t accessTime, std::int32_t modifiedTime);
// Deletes a file; 0 on success, -1 when missing, read-only or busy.
int UnlinkFile(const char* path);
// Moves a file within its folder; fails (false) when `to` exists or `from` is missing.
bool RenameFile(const char* from, const char* to);
// Clears read-only, hidden, system and archive attributes so that RemoveFile can delete it.
bool ClearFileAttributes(const char* path);
// Deletes a file; false when missing, read-only or busy.
bool RemoveFile(const char* path);
// Marks a file read-only (the Windows attribute; on the host: no write permission).
// Used by tests and tools to prepare folders.
bool MakeFileReadOnly(const char* path);
// The current folder without a trailing separator (but at a drive's root), at most
// kFolderBufferSize - 1 bytes; false and the buffer unchanged when it cannot be had.
bool GetCurrentFolder(char* buffer, std::int32_t bufferSize);

// ---- test hooks -------------------------------------------------------------
// Makes an AllocateBlock fail, so that memory-failure paths run for real: the next
// one, or the one after `skip` further successful allocations.
void FailNextAllocation(std::int32_t skip = 0);

struct TransferCounts {
  std::int32_t reads;         // low-level read calls made by ReadWholeFile
  std::int32_t writes;        // low-level write calls made by WriteWholeFile
  std::int32_t largestChunk;  // largest count handed to one of them
};
// Counts since the last reset; tests use them to check the chunking.
TransferCounts GetTransferCounts();
void ResetTransferCounts();
