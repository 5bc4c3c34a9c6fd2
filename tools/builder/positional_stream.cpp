#include "tools/builder/positional_stream.h"

#include <algorithm>
#include <cstring>

#include "package/package_format.h"

namespace {

constexpr std::int64_t kProgressStep = std::int64_t{16} << 20;

struct Walker {
  const PositionalSources* sources;
  std::int64_t newSize;
  std::int64_t sourceSize;
  SourceReader target;  // the compare
  SourceReader source;
  SourceReader bytes;  // the literal bytes, which trail the compare
  bool failed;
  std::int64_t at;          // where the next op begins
  std::int64_t output;      // where the ops end
  std::int64_t copyEnd;     // block ops: blocks that may be copied end by here
  std::int64_t comparable;  // byte ops: bytes at or past here are literal
};

struct Op {
  bool copy;
  std::int64_t begin;
  std::int64_t end;
};

// Eight bytes from `at`, zero at and past `size`: as delta_build.cpp's LoadWord.
std::uint64_t Word(SourceReader* reader, std::int64_t size, std::int64_t at) {
  std::uint64_t word = 0;
  if (at + 8 <= size) {
    std::memcpy(&word, ReadSpan(reader, at, 8), 8);
  } else if (at < size) {
    std::memcpy(&word, ReadSpan(reader, at, size - at), static_cast<std::size_t>(size - at));
  }
  return word;
}

bool BlockEqual(Walker* w, std::int64_t at) {
  return at + 8 <= w->copyEnd &&
         Word(&w->target, w->newSize, at) == Word(&w->source, w->sourceSize, at);
}

// End of the run of blocks from `end` on whose comparison gives `equal`.
std::int64_t BlockRunEnd(Walker* w, std::int64_t end, bool equal) {
  std::int64_t whole = std::min({w->newSize, w->sourceSize, w->copyEnd});
  whole -= whole % 8;
  while (end < whole) {
    const std::int64_t step = std::min(whole - end, kReaderSpan);
    const std::uint8_t* p = ReadSpan(&w->target, end, step);
    const std::uint8_t* q = ReadSpan(&w->source, end, step);
    for (std::int64_t i = 0; i < step; i += 8) {
      if ((std::memcmp(p + i, q + i, 8) == 0) != equal) {
        return end + i;
      }
    }
    end += step;
  }
  while (end < w->output && BlockEqual(w, end) == equal) {
    end += 8;
  }
  return end;
}

bool NextBlockOp(Walker* w, Op* op) {
  if (w->at >= w->output) {
    return false;
  }
  if (!w->sources->hasSource) {
    *op = Op{false, 0, w->output};
  } else {
    const bool equal = BlockEqual(w, w->at);
    *op = Op{equal, w->at, BlockRunEnd(w, w->at + 8, equal)};
  }
  w->at = op->end;
  return true;
}

// The byte the source image has at `at`: zero past the source's size.
bool ByteEqual(Walker* w, std::int64_t at) {
  if (at >= w->comparable) {
    return false;
  }
  const std::uint8_t old = at < w->sourceSize ? ReadByte(&w->source, at) : 0;
  return ReadByte(&w->target, at) == old;
}

// End of the run of bytes from `at` on that equal the source image's.
std::int64_t EqualRunEnd(Walker* w, std::int64_t at) {
  while (at < w->comparable) {
    const std::int64_t limit =
        at < w->sourceSize ? std::min(w->comparable, w->sourceSize) : w->comparable;
    const std::int64_t step = std::min(limit - at, kReaderSpan);
    const std::uint8_t* p = ReadSpan(&w->target, at, step);
    const std::uint8_t* q = at < w->sourceSize ? ReadSpan(&w->source, at, step) : nullptr;
    for (std::int64_t i = 0; i < step; ++i) {
      if (p[i] != (q != nullptr ? q[i] : 0)) {
        return at + i;
      }
    }
    at += step;
  }
  return w->comparable;
}

// End of the run of differing bytes from `at` on; the new size when the run reaches the
// bytes that can only be literal.
std::int64_t DifferRunEnd(Walker* w, std::int64_t at) {
  while (at < w->comparable) {
    const std::int64_t limit =
        at < w->sourceSize ? std::min(w->comparable, w->sourceSize) : w->comparable;
    const std::int64_t step = std::min(limit - at, kReaderSpan);
    const std::uint8_t* p = ReadSpan(&w->target, at, step);
    const std::uint8_t* q = at < w->sourceSize ? ReadSpan(&w->source, at, step) : nullptr;
    for (std::int64_t i = 0; i < step; ++i) {
      if (p[i] == (q != nullptr ? q[i] : 0)) {
        return at + i;
      }
    }
    at += step;
  }
  return w->newSize;
}

// Whether an equal run [begin, end) is worth a copy op of its own (BuildByteOps' rule).
bool WorthACopy(const Walker& w, std::int64_t begin, std::int64_t end) {
  const bool first = begin == 0;
  const bool last = end == w.newSize;
  const std::int64_t worth = first && last ? 0 : (first || last ? 5 : 10);
  return end - begin > worth;
}

bool NextByteOp(Walker* w, Op* op) {
  if (w->at >= w->newSize) {
    return false;
  }
  const std::int64_t start = w->at;
  if (!w->sources->hasSource) {
    *op = Op{false, 0, w->newSize};
    w->at = w->newSize;
    return true;
  }
  std::int64_t at = start;
  if (ByteEqual(w, at)) {
    const std::int64_t end = EqualRunEnd(w, at);
    if (WorthACopy(*w, at, end)) {
      *op = Op{true, at, end};
      w->at = end;
      return true;
    }
    at = end;
  }
  // A literal: on over differing bytes and equal runs too short to copy, up to the next
  // equal run worth a copy or the end.
  while (at < w->newSize) {
    if (ByteEqual(w, at)) {
      const std::int64_t end = EqualRunEnd(w, at);
      if (WorthACopy(*w, at, end)) {
        break;
      }
      at = end;
    } else {
      at = DifferRunEnd(w, at);
    }
  }
  *op = Op{false, start, at};
  w->at = at;
  return true;
}

using Write = bool (*)(void* context, const std::uint8_t* bytes, std::size_t length);

struct Sums {
  std::uint32_t* target;
  std::uint32_t* source;  // null without a source
};

// Walks the ops, handing the stream to `write` piece by piece; with `sums`, the CRC-32
// of both files as well, from the same reads.
bool Walk(const PositionalSources& sources, Write write, void* context,
          const DeltaProgress& progress, const Sums* sums) {
  Walker w{};
  w.sources = &sources;
  w.newSize = sources.target.size;
  w.sourceSize = sources.hasSource ? sources.source.size : 0;
  w.failed = false;
  OpenSourceReader(&w.target, sources.target, sources.window, &w.failed);
  OpenSourceReader(&w.bytes, sources.target, sources.window, &w.failed);
  if (sources.hasSource) {
    OpenSourceReader(&w.source, sources.source, sources.window, &w.failed);
  }
  if (sums != nullptr) {
    SumSourceReader(&w.target, sums->target);
    if (sources.hasSource) {
      SumSourceReader(&w.source, sums->source);
    }
  }
  const std::int64_t copyLimit = sources.hasSource ? w.sourceSize + kSourceImageMargin : 0;
  const bool blocks = sources.blockSize != 1;
  w.output = blocks ? (w.newSize / 8 + 1) * 8 : w.newSize;
  w.copyEnd = std::min(copyLimit, w.output);
  w.copyEnd -= w.copyEnd % 8;
  w.comparable = std::min(copyLimit, w.newSize);
  std::int64_t nextReport = kProgressStep;
  Op op;
  while (!w.failed && (blocks ? NextBlockOp(&w, &op) : NextByteOp(&w, &op))) {
    for (std::int64_t begin = op.begin; begin < op.end;) {
      const std::int64_t count = std::min(op.end - begin, kMaxOpCount);
      std::uint8_t head[kOpHeadSize] = {
          static_cast<std::uint8_t>(op.copy ? 1 : 0), static_cast<std::uint8_t>(count),
          static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count >> 16),
          static_cast<std::uint8_t>(count >> 24)};
      if (!write(context, head, sizeof head)) {
        return false;
      }
      if (!op.copy) {
        // The new file's bytes, then zeros past its size (the block shape's tail).
        for (std::int64_t at = begin; at < begin + count;) {
          const std::int64_t real = std::min(begin + count, w.newSize) - at;
          const std::int64_t step = std::min(real > 0 ? real : begin + count - at, kReaderSpan);
          static const std::uint8_t kZeros[64] = {};
          const std::uint8_t* bytes = real > 0 ? ReadSpan(&w.bytes, at, step) : kZeros;
          const std::int64_t taken = real > 0 ? step : std::min<std::int64_t>(step, sizeof kZeros);
          if (!write(context, bytes, static_cast<std::size_t>(taken))) {
            return false;
          }
          at += taken;
        }
      }
      begin += count;
    }
    if (progress.onProgress != nullptr && op.end >= nextReport) {
      progress.onProgress(progress.context, std::min(op.end, w.newSize));
      nextReport = op.end + kProgressStep;
    }
  }
  if (sums != nullptr && !w.failed) {
    FinishSourceSum(&w.target);
    if (sources.hasSource) {
      FinishSourceSum(&w.source);
    }
  }
  if (progress.onProgress != nullptr && !w.failed) {
    progress.onProgress(progress.context, w.newSize);
  }
  return !w.failed;
}

struct Measuring {
  PositionalMeasure* measure;
  std::int64_t keepLimit;
  std::int64_t dataLeft;  // of the literal op being counted; its head came first, whole
};

bool Count(void* context, const std::uint8_t* bytes, std::size_t length) {
  auto* m = static_cast<Measuring*>(context);
  PositionalMeasure& measure = *m->measure;
  measure.streamLength += static_cast<std::int64_t>(length);
  if (m->dataLeft > 0) {
    m->dataLeft -= static_cast<std::int64_t>(length);
  } else {
    // A head: Walk hands each out whole.
    const std::int64_t count = ReadInt32LE(bytes + 1);
    measure.stats.ops += 1;
    if (bytes[0] == 0) {
      measure.stats.literalBytes += count;
      m->dataLeft = count;
    } else {
      measure.stats.copiedBytes += count;
    }
  }
  if (measure.kept) {
    if (measure.streamLength > m->keepLimit) {
      measure.kept = false;
      measure.stream.clear();
      measure.stream.shrink_to_fit();
    } else {
      measure.stream.insert(measure.stream.end(), bytes, bytes + length);
    }
  }
  return true;
}

}  // namespace

void MeasurePositionalOps(const PositionalSources& sources, std::int64_t keepLimit,
                          const DeltaProgress& progress, PositionalMeasure* measure) {
  measure->streamLength = 0;
  measure->stats = OpStreamStats{0, 0, 0};
  measure->kept = true;
  measure->stream.clear();
  Measuring measuring{measure, keepLimit, 0};
  measure->sourceCrc = 0;
  const Sums sums{&measure->targetCrc, &measure->sourceCrc};
  measure->failed = !Walk(sources, &Count, &measuring, progress, &sums);
  if (measure->failed) {
    measure->kept = false;
    measure->stream.clear();
  }
}

bool StreamPositionalOps(const PositionalSources& sources, Write write, void* context) {
  return Walk(sources, write, context, DeltaProgress{nullptr, nullptr}, nullptr);
}
