// File and memory operations the engine relies on. One implementation is linked
// per build: posix.cpp on the host, win32.cpp for Windows. Paths are
// NUL-terminated byte strings (code page 932 on Windows), composed by callers.
//
// This is the ground floor: it knows nothing of packages or of the user. Every
// operation that can fail says so by its result (true when it was done, a
// FileProblem, a null block); what the user is told of a failure is its caller's
// business.
#pragma once

#include <cstdint>

// The folder separator of this platform: '\' on Windows, '/' on the host.
extern const char kFolderSeparator;

// Largest count handed to one low-level read or write.
constexpr std::int32_t kTransferChunk = 32768;
// Largest count of one StreamRead: the check of a source against its checksums reads
// every byte into memory, where a call per 32 KiB costs more than the CRC.
constexpr std::int32_t kStreamReadLimit = std::int32_t{1} << 20;
// Size of the buffers that hold a folder (the current folder, or one chosen in the dialog).
constexpr std::int32_t kFolderBufferSize = 260;

// ---- memory blocks -------------------------------------------------------
// A block of `size` bytes, not cleared, or null when it cannot be had (also for
// a negative size). Released with ReleaseBlock, on the same paths as Windows'
// GlobalUnlock + GlobalFree through GlobalHandle.
unsigned char* AllocateBlock(std::int64_t size);
void ReleaseBlock(unsigned char* block);

// ---- whole-file transfers --------------------------------------------------
// Why a whole-file transfer failed, for the caller to tell the user.
enum class FileProblem {
  None,
  Open,      // the file could not be opened (or, for a write, created or truncated)
  Short,     // it holds fewer bytes than asked, or a write fell short
  NoMemory,  // the block for its bytes could not be had
};

// Reads the first `size` bytes of `path` into a new block of size + `margin` bytes whose
// margin reads as zero; *block is null unless the result is FileProblem::None.
FileProblem ReadWholeFile(const char* path, std::int32_t size, std::int32_t margin,
                          unsigned char** block);
// The same into an image of size + `margin` bytes that the caller has already taken (the
// restore takes both of a record's images before it reads, so that where they cannot be
// had it streams instead).
FileProblem ReadWholeFileInto(const char* path, std::int32_t size, std::int32_t margin,
                              unsigned char* image);
// Creates or truncates `path` and writes `size` bytes of `data`. `created` (when given)
// tells whether the file was created or truncated, so that a caller can take back a
// partial file and never removes one it did not touch.
FileProblem WriteWholeFile(const char* path, const unsigned char* data, std::int32_t size,
                           bool* created = nullptr);

// ---- streamed transfers ------------------------------------------------------
// A file opened for a transfer run by run: sources are read at any offset, targets are
// written from their start on, in order, and finished (time, flush) before they close.
using StreamFile = std::intptr_t;
constexpr StreamFile kNoStream = -1;

// The platform's own choice: whether records are rebuilt in memory images where those can
// be had (Windows, as its program always did) or always streamed (the host).
bool PlatformImagesFirst();
// Whether a file this process holds open may meanwhile be renamed or removed (the host);
// on Windows a target the restorer holds open cannot be.
bool PlatformMovesOpenFiles();
// Opens a source for reading as ReadWholeFile does (others may read it, not write it);
// kNoStream when it cannot.
StreamFile OpenStreamSource(const char* path);
// Creates or truncates a target and opens it for writing as WriteWholeFile does;
// `created` as there. kNoStream when it cannot.
StreamFile OpenStreamTarget(const char* path, bool* created);
// Reads exactly `length` bytes (at most kStreamReadLimit) at `offset`; false when the
// file holds fewer.
bool StreamRead(StreamFile from, std::int64_t offset, std::uint8_t* buffer, std::int32_t length);
// Appends `length` bytes of the source, from `offset` on, to the target: inside the
// kernel where it can copy between files, in chunks otherwise. False when the source
// holds fewer bytes or a write falls short.
bool StreamCopy(StreamFile from, std::int64_t offset, StreamFile to, std::int64_t length);
// Appends bytes, or zeros, in chunks of at most kTransferChunk; false when a write falls
// short.
bool StreamWrite(StreamFile to, const std::uint8_t* bytes, std::int64_t length);
bool StreamZeros(StreamFile to, std::int64_t length);
// Starts writing the file's bytes so far to disk without waiting, so that the flush at the
// end of a large target finds most of them there already; where the platform cannot,
// nothing happens.
void StreamStartWriteBack(StreamFile file);
// Gives an open target its access and modification times, exactly as SetFileTimes would
// by its name (the runtime's conversion on Windows, "TZ" included). Through the handle
// that wrote it: a scanner that opened the new file meanwhile cannot make it fail.
bool SetStreamTimes(StreamFile file, std::int32_t accessTime, std::int32_t modifiedTime);
// Puts an open target's bytes and times on the disk, so that whatever stands in for the
// file (the backup of its source) can go without a power cut losing both.
bool FlushStream(StreamFile file);
void CloseStream(StreamFile file);

// ---- single platform operations ---------------------------------------------
struct FileStatus {
  std::int32_t size;          // low 32 bits of the size
  std::int32_t modifiedTime;  // seconds since 1970 UTC, -1 when not expressible
};

// The path names an existing file or folder (never for "?" or "*" in the path).
bool StatFile(const char* path, FileStatus* status);
// Sets access and modification time; fails for a missing or read-only file and for a
// negative time.
bool SetFileTimes(const char* path, std::int32_t accessTime, std::int32_t modifiedTime);
// Moves a file within its folder; fails when `to` exists or `from` is missing.
bool RenameFile(const char* from, const char* to);
// Clears read-only, hidden, system and archive attributes of a file so that RemoveFile
// can delete it; a folder (or anything but a file) is left alone.
bool ClearFileAttributes(const char* path);
// Deletes a file; fails when it is missing, read-only, busy or not a file.
bool RemoveFile(const char* path);
// Makes one folder (its parent must stand). True when a folder stands at the path
// afterwards, made now or already there; false when something else stands there or it
// cannot be made.
bool MakeFolder(const char* path);
// The path names a folder (through a link on the host).
bool IsFolderPath(const char* path);
// Removes an empty folder; fails when it is missing, not empty or not a folder.
bool RemoveFolder(const char* path);
// The bytes this user may still write on the volume that holds `folder`; false when the
// platform cannot tell.
bool FreeSpace(const char* folder, std::int64_t* bytes);
// Puts a file's bytes and times on the disk (see FlushStream), reopening it by name.
bool FlushFile(const char* path);
// Gives a rebuilt file its source's permission bits on the host, so that an executable
// stays executable (never the read-only mark, which a new file does not carry). Windows
// keeps the normal attributes a new file gets.
bool KeepPermissions(const char* source, const char* target);
// Marks a file read-only (the Windows attribute; on the host: no write permission).
// Used by tests and tools to prepare folders.
bool MakeFileReadOnly(const char* path);
// The current folder without a trailing separator (but at a drive's root), at most
// kFolderBufferSize - 1 bytes; false and the buffer unchanged when it cannot be had.
bool GetCurrentFolder(char* buffer, std::int32_t bufferSize);
// Whether two paths name the same entry as this platform spells names: exactly on
// the host, without regard to case on Windows.
bool SamePath(const char* a, const char* b);
// ---- one run per folder ---------------------------------------------------------
// A claim on a folder, held until it is released or the process ends: the kernel drops
// it with the process, so a killed run never blocks the next one. A folder is known by
// what it is, not by how its path is spelt (another case, a link, a short name): on the
// host an flock on the folder's own descriptor, on Windows a named mutex in the
// session's namespace whose name comes from the volume's serial number and the folder's
// file index. A second claim on a folder already claimed is refused, from this process
// as from any other.
using FolderClaim = std::intptr_t;
constexpr FolderClaim kNoClaim = -1;
enum class ClaimResult {
  Held,         // *claim holds the folder until ReleaseFolder
  Busy,         // another claim holds it; *claim is kNoClaim
  Unavailable,  // the folder cannot be opened or known; *claim is kNoClaim
};
ClaimResult ClaimFolder(const char* folder, FolderClaim* claim);
void ReleaseFolder(FolderClaim claim);

// Whether two existing paths are one and the same file, however each is spelt (another
// case, a trailing dot, a short name on Windows; a link on the host): the volume and the
// file's index on Windows, device and inode on the host. False when either is missing.
bool SameFile(const char* a, const char* b);
