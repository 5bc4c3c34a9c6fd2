#include "package/apply_delta.h"

#include <cstring>

#include "package/package_format.h"

DeltaResult ApplyDelta(const std::uint8_t* opStream, std::int32_t opStreamLength,
                       const SourceImage& source, const TargetImage& target) {
  // Every bound is checked in 64 bits before the bytes move, so no count from the
  // package can wrap an offset; each op then moves its bytes in one block copy.
  const std::int64_t outputLimit = static_cast<std::int64_t>(target.newSize) + kTargetMargin;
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
      if (target.bytes != nullptr && count > 0) {
        std::memcpy(target.bytes + output, opStream + op + kOpHeadSize,
                    static_cast<std::size_t>(count));
      }
      output += count;
      op += kOpHeadSize + static_cast<std::int64_t>(count);
    } else {
      // A copy op with a count of 0 or below moves nothing but still takes its 5 bytes.
      if (count > 0) {
        if (output + count > outputLimit) {
          return fail(RecordProblem::OutputPastLimit);
        }
        if (output + count > source.capacity) {
          return fail(RecordProblem::CopyPastSourceCapacity);
        }
        if (target.bytes != nullptr) {
          std::memcpy(target.bytes + output, source.bytes + output,
                      static_cast<std::size_t>(count));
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
