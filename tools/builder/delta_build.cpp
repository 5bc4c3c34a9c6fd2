#include "tools/builder/delta_build.h"

#include <algorithm>
#include <cstring>

#include "package/package_format.h"

// Words are compared as integers and the first differing byte is found from the low end
// of their difference, which is the first byte in memory only on a little-endian machine
// (both the host and the 32-bit Windows target are).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the compare assumes little endian");

namespace {

// How often the compare reports progress.
constexpr std::int64_t kProgressStep = std::int64_t{16} << 20;

constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Eight bytes from position `at`, reading zero at and past `size`: the source image
// reads as zero past its end, and the block output as zero past the new size.
inline std::uint64_t LoadWord(const std::uint8_t* bytes, std::int64_t size, std::int64_t at) {
  std::uint64_t word = 0;
  if (at + 8 <= size) {
    std::memcpy(&word, bytes + at, 8);
  } else if (at < size) {
    std::memcpy(&word, bytes + at, static_cast<std::size_t>(size - at));
  }
  return word;
}

inline int FirstSetByte(std::uint64_t word) {
  return __builtin_ctzll(word) / 8;
}

// Flags the bytes of `word` that are zero; the lowest flag is always exact.
inline std::uint64_t ZeroBytes(std::uint64_t word) {
  return (word - kLowBits) & ~word & kHighBits;
}

void PutInt32(std::vector<std::uint8_t>* stream, std::int64_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 24)};
  stream->insert(stream->end(), bytes, bytes + 4);
}

void EmitCopy(std::vector<std::uint8_t>* stream, std::int64_t count) {
  while (count > 0) {
    const std::int64_t part = count < kMaxOpCount ? count : kMaxOpCount;
    stream->push_back(1);
    PutInt32(stream, part);
    count -= part;
  }
}

// A literal op over target positions [begin, end); positions at or past the new size
// are written as zero.
void EmitLiteral(std::vector<std::uint8_t>* stream, const DeltaInput& input, std::int64_t begin,
                 std::int64_t end) {
  while (begin < end) {
    const std::int64_t part = end - begin < kMaxOpCount ? end - begin : kMaxOpCount;
    stream->push_back(0);
    PutInt32(stream, part);
    const std::size_t at = stream->size();
    stream->resize(at + static_cast<std::size_t>(part), 0);
    const std::int64_t real = input.newSize - begin;
    if (real > 0) {
      std::memcpy(stream->data() + at, input.target + begin,
                  static_cast<std::size_t>(real < part ? real : part));
    }
    begin += part;
  }
}

struct ProgressTicker {
  const DeltaProgress& progress;
  std::int64_t next;
  void Report(std::int64_t done) {
    if (done >= next) {
      Finish(done);
    }
  }
  void Finish(std::int64_t done) {
    if (progress.onProgress != nullptr) {
      progress.onProgress(progress.context, done);
    }
    next = done + kProgressStep;
  }
};

// Where a copy may not reach: the end of the source image.
std::int64_t CopyLimit(const DeltaInput& input) {
  return input.hasSource ? input.sourceSize + kSourceImageMargin : 0;
}

}  // namespace

void BuildBlockOps(const DeltaInput& input, const DeltaProgress& progress,
                   std::vector<std::uint8_t>* stream) {
  stream->clear();
  const std::int64_t output = (input.newSize / 8 + 1) * 8;
  ProgressTicker ticker{progress, kProgressStep};
  if (!input.hasSource) {
    EmitLiteral(stream, input, 0, output);
    ticker.Finish(output);
    return;
  }
  const std::uint8_t* target = input.target;
  const std::uint8_t* source = input.source;
  const std::int64_t newSize = input.newSize;
  const std::int64_t sourceSize = input.sourceSize;
  // Blocks that may be copied end at or before this position.
  std::int64_t copyEnd = CopyLimit(input) < output ? CopyLimit(input) : output;
  copyEnd -= copyEnd % 8;
  // Below `whole`, both images hold full words and no bound needs a test.
  std::int64_t whole = newSize < sourceSize ? newSize : sourceSize;
  whole = whole < copyEnd ? whole : copyEnd;
  whole -= whole % 8;
  auto blockEqual = [&](std::int64_t at) {
    return at + 8 <= copyEnd && LoadWord(target, newSize, at) == LoadWord(source, sourceSize, at);
  };

  std::int64_t at = 0;
  while (at < output) {
    const bool equal = blockEqual(at);
    std::int64_t end = at + 8;
    for (;;) {
      // Scan a slice at a time, so that progress is reported inside long runs.
      const std::int64_t sliceEnd = end + kProgressStep < whole ? end + kProgressStep : whole;
      if (equal) {
        while (end + 32 <= sliceEnd) {
          std::uint64_t a[4];
          std::uint64_t b[4];
          std::memcpy(a, target + end, 32);
          std::memcpy(b, source + end, 32);
          if (((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) != 0) {
            break;
          }
          end += 32;
        }
        while (end < sliceEnd &&
               LoadWord(target, newSize, end) == LoadWord(source, sourceSize, end)) {
          end += 8;
        }
      } else {
        while (end < sliceEnd &&
               LoadWord(target, newSize, end) != LoadWord(source, sourceSize, end)) {
          end += 8;
        }
      }
      ticker.Report(end);
      if (end < sliceEnd) {
        break;  // the run ended inside the slice
      }
      if (end >= whole) {
        // Past the region of full words: block by block with bounds.
        while (end < output && blockEqual(end) == equal) {
          end += 8;
        }
        break;
      }
    }
    if (equal) {
      EmitCopy(stream, end - at);
    } else {
      EmitLiteral(stream, input, at, end);
    }
    at = end;
  }
  ticker.Finish(output);
}

void BuildByteOps(const DeltaInput& input, const DeltaProgress& progress,
                  std::vector<std::uint8_t>* stream) {
  stream->clear();
  const std::int64_t newSize = input.newSize;
  ProgressTicker ticker{progress, kProgressStep};
  if (!input.hasSource) {
    EmitLiteral(stream, input, 0, newSize);
    ticker.Finish(newSize);
    return;
  }
  const std::uint8_t* target = input.target;
  const std::uint8_t* source = input.source;
  const std::int64_t sourceSize = input.sourceSize;
  // Bytes at or past this position can only come from literal ops.
  const std::int64_t comparable = CopyLimit(input) < newSize ? CopyLimit(input) : newSize;

  // End of the run of equal bytes that starts at `at`.
  auto equalRunEnd = [&](std::int64_t at) {
    while (at < comparable) {
      const std::uint64_t difference =
          LoadWord(target, newSize, at) ^ LoadWord(source, sourceSize, at);
      const std::int64_t valid = comparable - at < 8 ? comparable - at : 8;
      if (difference == 0 && valid == 8) {
        at += 8;
        continue;
      }
      const std::int64_t first = difference == 0 ? 8 : FirstSetByte(difference);
      return at + (first < valid ? first : valid);
    }
    return comparable;
  };
  // End of the run of differing bytes that starts at `at`.
  auto differRunEnd = [&](std::int64_t at) {
    while (at < comparable) {
      const std::uint64_t difference =
          LoadWord(target, newSize, at) ^ LoadWord(source, sourceSize, at);
      const std::uint64_t same = ZeroBytes(difference);
      const std::int64_t valid = comparable - at < 8 ? comparable - at : 8;
      const std::int64_t first = same == 0 ? 8 : FirstSetByte(same);
      if (first < valid) {
        return at + first;
      }
      at += valid;
    }
    return newSize;
  };

  // Differing runs are always literal, so each equal run is decided on its own: copying
  // it costs a copy op, plus a literal head when it splits a literal in two.
  std::int64_t literalStart = -1;
  std::int64_t at = 0;
  while (at < newSize) {
    if (at < comparable && target[at] == (at < sourceSize ? source[at] : 0)) {
      const std::int64_t end = equalRunEnd(at);
      const std::int64_t length = end - at;
      const bool first = at == 0;
      const bool last = end == newSize;
      const std::int64_t worth = first && last ? 0 : (first || last ? 5 : 10);
      if (length > worth) {
        if (literalStart >= 0) {
          EmitLiteral(stream, input, literalStart, at);
          literalStart = -1;
        }
        EmitCopy(stream, length);
      } else if (literalStart < 0) {
        literalStart = at;
      }
      at = end;
    } else {
      if (literalStart < 0) {
        literalStart = at;
      }
      at = differRunEnd(at);
    }
    ticker.Report(at);
  }
  if (literalStart >= 0) {
    EmitLiteral(stream, input, literalStart, newSize);
  }
  ticker.Finish(newSize);
}

OpStreamStats CountOps(const std::uint8_t* stream, std::int64_t length, std::int64_t newSize) {
  OpStreamStats stats{0, 0, 0};
  std::int64_t at = 0;
  std::int64_t written = 0;
  // The part of an op's `count` bytes, written from `written` on, that lies past the new
  // size.
  const auto pastEnd = [&](std::int64_t count) -> std::int64_t {
    if (newSize < 0) {
      return 0;
    }
    const std::int64_t inside = std::max<std::int64_t>(0, std::min(count, newSize - written));
    return count - inside;
  };
  while (length - at >= kOpHeadSize) {
    const std::int32_t count = ReadInt32LE(stream + at + 1);
    if (stream[at] == 0) {
      if (count < 0 || count > length - at - kOpHeadSize) {
        break;
      }
      const std::int64_t past = pastEnd(count);
      stats.literalBytes += count - past;
      stats.pastEndBytes += past;
      written += count;
      at += kOpHeadSize + count;
    } else {
      const std::int64_t copied = count > 0 ? count : 0;
      const std::int64_t past = pastEnd(copied);
      stats.copiedBytes += copied - past;
      stats.pastEndBytes += past;
      written += copied;
      at += kOpHeadSize;
    }
    stats.ops += 1;
  }
  return stats;
}
