#include "package/apply_delta.h"

#include <cstring>

#include "package/package_format.h"

namespace {

// Moves one op's bytes. A general memcpy call costs more than the copy itself on the
// tiny runs of a finely patched file, so a run of up to 64 bytes moves as two fixed-size
// blocks, one from its start and one ending at its end, which overlap as needed: the
// compiler turns each into a few plain moves, and no byte outside the run is written.
template <std::size_t kBlock>
inline void MoveTwoBlocks(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  std::uint8_t head[kBlock];
  std::uint8_t tail[kBlock];
  std::memcpy(head, from, kBlock);
  std::memcpy(tail, from + count - kBlock, kBlock);
  std::memcpy(to, head, kBlock);
  std::memcpy(to + count - kBlock, tail, kBlock);
}

inline void MoveRun(std::uint8_t* to, const std::uint8_t* from, std::int64_t count) {
  const auto n = static_cast<std::size_t>(count);
  if (n > 64) {
    std::memcpy(to, from, n);
  } else if (n > 32) {
    MoveTwoBlocks<32>(to, from, n);
  } else if (n > 16) {
    MoveTwoBlocks<16>(to, from, n);
  } else if (n >= 8) {
    MoveTwoBlocks<8>(to, from, n);
  } else if (n >= 4) {
    MoveTwoBlocks<4>(to, from, n);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      to[i] = from[i];
    }
  }
}

}  // namespace

DeltaResult ApplyDelta(const std::uint8_t* opStream, std::int32_t opStreamLength,
                       const SourceImage& source, const TargetImage& target) {
  // Every bound is checked in 64 bits before the bytes move, so no count from the
  // package can wrap an offset; each op then moves its bytes in one block copy.
  const std::int64_t outputLimit = static_cast<std::int64_t>(target.newSize) + kTargetMargin;
  // Held in locals: the stores into the target could otherwise alias the images' fields,
  // and every op would load them again.
  std::uint8_t* const to = target.bytes;
  const std::uint8_t* const from = source.bytes;
  const std::int64_t capacity = source.capacity;
  std::int64_t op = 0;
  std::int64_t output = 0;
  DeltaResult result{RecordProblem::None, 0, 0};
  auto fail = [&](RecordProblem problem) {
    result.problem = problem;
    result.opOffset = static_cast<std::int32_t>(op);
    result.outputSize = output;
    return result;
  };
  while (op < opStreamLength) {
    if (opStreamLength - op < kOpHeadSize) {
      return fail(RecordProblem::OpHeadPastEnd);
    }
    const std::uint8_t flag = opStream[op];
    const std::int32_t count = ReadInt32LE(opStream + op + 1);
    if (flag == 0) {
      if (count < 0) {
        return fail(RecordProblem::NegativeLiteralCount);
      }
      if (count > opStreamLength - op - kOpHeadSize) {
        return fail(RecordProblem::LiteralDataPastEnd);
      }
      if (output + count > outputLimit) {
        return fail(RecordProblem::OutputPastLimit);
      }
      if (to != nullptr && count > 0) {
        MoveRun(to + output, opStream + op + kOpHeadSize, count);
      }
      output += count;
      op += kOpHeadSize + static_cast<std::int64_t>(count);
    } else {
      // A copy op with a count of 0 or below moves nothing but still takes its 5 bytes.
      if (count > 0) {
        if (output + count > outputLimit) {
          return fail(RecordProblem::OutputPastLimit);
        }
        if (output + count > capacity) {
          return fail(RecordProblem::CopyPastSourceCapacity);
        }
        if (to != nullptr) {
          MoveRun(to + output, from + output, count);
        }
        output += count;
      }
      op += kOpHeadSize;
    }
  }
  if (output < target.newSize) {
    return fail(RecordProblem::OutputShort);
  }
  result.outputSize = output;
  return result;
}
