// A file's bytes as the builder reads them: whole in memory when the file is small, else
// through windows of bounded size, so that two files of a gigabyte are compared in a few
// megabytes. The matcher, the positional delta over large files and the checksums all
// read through this.
#pragma once

#include <cstdint>
#include <vector>

struct ByteSource {
  std::int64_t size;
  // Every byte in memory, or null: the bytes are read through `read` into windows.
  const std::uint8_t* whole;
  // Reads exactly `length` bytes at `at` (inside the size) into `buffer`; false when it
  // cannot.
  bool (*read)(void* context, std::int64_t at, std::uint8_t* buffer, std::int32_t length);
  void* context;
};

// A source over bytes in memory.
inline ByteSource MemorySource(const std::uint8_t* bytes, std::int64_t size) {
  return ByteSource{size, bytes, nullptr, nullptr};
}

// The most bytes a reader hands out at once; a window is never smaller than this.
constexpr std::int64_t kReaderSpan = 65536;

// One place of reading in one source: the bytes [begin, end) at `base`, either the whole
// source or a window of it, refilled as the place moves. A failed read leaves zeros and
// sets `*failed`, which the caller checks when it is done.
struct SourceReader {
  const std::uint8_t* base = nullptr;
  std::int64_t begin = 0;
  std::int64_t end = 0;
  const ByteSource* source = nullptr;
  std::vector<std::uint8_t> buffer;
  bool* failed = nullptr;
  // With `crc`, the CRC-32 of the bytes [0, summed), taken as the windows move on, so
  // that a walk from the start sums the source without reading it again.
  std::uint32_t* crc = nullptr;
  std::int64_t summed = 0;
};

// `window` bytes of buffer for a source that is not whole in memory (at least
// kReaderSpan, at most the source's size).
void OpenSourceReader(SourceReader* reader, const ByteSource& source, std::int64_t window,
                      bool* failed);
// Sums the source into `*crc` from here on, as the reader moves forward.
void SumSourceReader(SourceReader* reader, std::uint32_t* crc);
// Sums the rest of the source, reading what the windows did not reach; false when a
// read failed.
bool FinishSourceSum(SourceReader* reader);
// Refills the window so that it holds [at, at + length), placed for reading on from `at`
// or, with `backward`, back from its end.
void RefillSourceReader(SourceReader* reader, std::int64_t at, std::int64_t length, bool backward);

// The bytes [at, at + length), which lie inside the source; `length` is at most
// kReaderSpan. Valid until the next call on this reader.
inline const std::uint8_t* ReadSpan(SourceReader* reader, std::int64_t at, std::int64_t length,
                                    bool backward = false) {
  if (at < reader->begin || at + length > reader->end) {
    RefillSourceReader(reader, at, length, backward);
  }
  return reader->base + (at - reader->begin);
}

inline std::uint8_t ReadByte(SourceReader* reader, std::int64_t at, bool backward = false) {
  return *ReadSpan(reader, at, 1, backward);
}

// The CRC-32 of the whole source; false when a read failed.
bool SourceCrc(const ByteSource& source, std::uint32_t* crc);
// Whether two sources hold the same bytes; `*failed` when a read failed.
bool SameSourceBytes(const ByteSource& a, const ByteSource& b, bool* failed);
