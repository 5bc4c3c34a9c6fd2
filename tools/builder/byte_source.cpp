/*
 * Turns a ByteSource into readable spans, computes its CRC-32 and compares two sources. A
 * SourceReader keeps a window over the source: a source held whole in memory is one window over
 * all its bytes, any other is refilled through the source's read callback. While a CRC is being
 * taken, each refill also adds the bytes between `summed` and the window's end to it.
 * FinishSourceSum then sums whatever no refill covered. Read failures set the shared `failed` flag
 * instead of stopping the caller.
 */
#include "tools/builder/byte_source.h"

#include <algorithm>
#include <cstring>

#include "package/checksum_table.h"

void OpenSourceReader(SourceReader* reader, const ByteSource& source, std::int64_t window,
                      bool* failed) {
  reader->source = &source;
  reader->failed = failed;
  if (source.whole != nullptr) {
    reader->base = source.whole;
    reader->begin = 0;
    reader->end = source.size;
    return;
  }
  // The buffer holds at least kReaderSpan bytes, or the whole source if it is smaller, and starts
  // out empty (begin == end).
  const std::int64_t capacity = std::min(std::max(window, kReaderSpan), source.size);
  reader->buffer.assign(static_cast<std::size_t>(capacity), 0);
  reader->base = reader->buffer.data();
  reader->begin = 0;
  reader->end = 0;
}

void RefillSourceReader(SourceReader* reader, std::int64_t at, std::int64_t length, bool backward) {
  const std::int64_t capacity = static_cast<std::int64_t>(reader->buffer.size());
  const std::int64_t size = reader->source->size;
  // A backward read puts the requested span at the window's end. With capacity 100, at 500 and
  // length 10, begin becomes 410.
  std::int64_t begin = backward ? at + length - capacity : at;
  // The start is clamped so that the window never runs past the source's end or before 0.
  begin = std::max<std::int64_t>(0, std::min(begin, size - capacity));
  const std::int64_t count = std::min(capacity, size - begin);
  if (!reader->source->read(reader->source->context, begin, reader->buffer.data(),
                            static_cast<std::int32_t>(count))) {
    *reader->failed = true;
    // Zeros stand in for the bytes that failed to read, so spans stay readable while `failed`
    // reports the loss.
    std::memset(reader->buffer.data(), 0, static_cast<std::size_t>(count));
  }
  reader->begin = begin;
  reader->end = begin + count;
  // The CRC only grows when the unsummed point lies inside the new window. A window that lands
  // past it adds nothing, and FinishSourceSum covers the gap.
  if (reader->crc != nullptr && begin <= reader->summed && reader->summed < reader->end) {
    *reader->crc =
        Crc32(*reader->crc, reader->base + (reader->summed - begin), reader->end - reader->summed);
    reader->summed = reader->end;
  }
}

void SumSourceReader(SourceReader* reader, std::uint32_t* crc) {
  reader->crc = crc;
  reader->summed = 0;
  *crc = 0;
  // A source held whole has end == size here, so it is summed at once. A freshly opened buffered
  // reader has nothing to sum yet.
  if (reader->end > 0) {
    *crc = Crc32(0, reader->base, reader->end - reader->begin);
    reader->summed = reader->end;
  }
}

bool FinishSourceSum(SourceReader* reader) {
  const std::int64_t size = reader->source->size;
  while (reader->summed < size && !*reader->failed) {
    const std::int64_t step = std::min(size - reader->summed, kReaderSpan);
    const std::uint8_t* bytes = ReadSpan(reader, reader->summed, step);
    // A refill inside ReadSpan that summed these bytes would have set `summed` to `end`, failing
    // this test, so no byte is counted twice.
    if (reader->summed < reader->end && reader->begin <= reader->summed) {
      // ReadSpan needed no refill, which would have summed it.
      *reader->crc = Crc32(*reader->crc, bytes, step);
      reader->summed += step;
    }
  }
  return !*reader->failed;
}

bool SourceCrc(const ByteSource& source, std::uint32_t* crc) {
  bool failed = false;
  SourceReader reader;
  OpenSourceReader(&reader, source, std::int64_t{4} << 20, &failed);
  SumSourceReader(&reader, crc);
  return FinishSourceSum(&reader);
}

// Returns false both when the bytes differ and when a read failed; only `*failed` tells the two
// apart. Both readers set the same flag.
bool SameSourceBytes(const ByteSource& a, const ByteSource& b, bool* failed) {
  if (a.size != b.size) {
    return false;
  }
  if (a.whole != nullptr && b.whole != nullptr) {
    return std::memcmp(a.whole, b.whole, static_cast<std::size_t>(a.size)) == 0;
  }
  SourceReader first;
  SourceReader second;
  OpenSourceReader(&first, a, std::int64_t{4} << 20, failed);
  OpenSourceReader(&second, b, std::int64_t{4} << 20, failed);
  for (std::int64_t at = 0; at < a.size && !*failed;) {
    const std::int64_t step = std::min(a.size - at, kReaderSpan);
    if (std::memcmp(ReadSpan(&first, at, step), ReadSpan(&second, at, step),
                    static_cast<std::size_t>(step)) != 0) {
      return false;
    }
    at += step;
  }
  return !*failed;
}
