/*
 * Reads, runs and checks built op streams for the updpkg tests. ParseOps walks a stream's op
 * headers and notes where each op's output starts. BlockShapeProblem builds on ParseOps to check
 * the block shape, while ApplyStream runs a whole stream through ApplyDelta over a zero-padded
 * source into a target buffer with a margin.
 */
#include "tests/updpkg/op_stream_checks.h"

#include <gtest/gtest.h>

#include "package/apply_delta.h"
#include "package/package_format.h"

// Each op is a 5-byte header, a kind byte (nonzero means copy) and a little-endian 32-bit count,
// and a literal op's count data bytes follow its header. A tail shorter than 5 bytes is ignored.
// start is the running output total, so ops of 16 and 8 bytes start at 0 and 16.
std::vector<ParsedOp> ParseOps(const std::uint8_t* stream, std::int64_t length) {
  std::vector<ParsedOp> ops;
  std::int64_t at = 0;
  std::int64_t output = 0;
  while (at + 5 <= length) {
    const bool copy = stream[at] != 0;
    const std::int64_t count = ReadInt32LE(stream + at + 1);
    ops.push_back({copy, count, output});
    output += count;
    at += 5 + (copy ? 0 : count);
  }
  return ops;
}

Bytes ApplyStream(const Bytes& stream, std::int64_t newSize, const Bytes* source,
                  std::int64_t* outputSize) {
  // With no source the image is only the zero margin, so copies past a source's end read zeros.
  Bytes image(source ? source->size() + kSourceImageMargin : kSourceImageMargin, 0);
  if (source != nullptr) {
    std::copy(source->begin(), source->end(), image.begin());
  }
  // Filled with 0xEE and sized past newSize, so output written beyond newSize by a block round-up
  // lands in the margin and is cut off at the resize below.
  Bytes target(static_cast<std::size_t>(newSize) + kTargetMargin, 0xEE);
  const DeltaResult result =
      ApplyDelta(stream.data(), static_cast<std::int32_t>(stream.size()),
                 SourceImage{image.data(), static_cast<std::int64_t>(image.size())},
                 TargetImage{target.data(), static_cast<std::int32_t>(newSize)});
  EXPECT_EQ(result.problem, RecordProblem::None) << DescribeRecordProblem(result.problem);
  if (outputSize != nullptr) {
    *outputSize = result.outputSize;
  }
  target.resize(static_cast<std::size_t>(newSize));
  return target;
}

std::string BlockShapeProblem(const std::uint8_t* stream, std::int64_t length, const Bytes& target,
                              bool hasSource) {
  const std::vector<ParsedOp> ops = ParseOps(stream, length);
  const auto newSize = static_cast<std::int64_t>(target.size());
  std::int64_t output = 0;
  std::int64_t at = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const ParsedOp& op = ops[i];
    // Counts must be positive multiples of 8, and kinds must alternate, so two copies in a row
    // fail.
    if (op.count <= 0 || op.count % 8 != 0) {
      return "op " + std::to_string(i) + " has count " + std::to_string(op.count);
    }
    if (i > 0 && ops[i - 1].copy == op.copy) {
      return "ops " + std::to_string(i - 1) + " and " + std::to_string(i) + " are of one kind";
    }
    if (!op.copy) {
      for (std::int64_t k = 0; k < op.count; ++k) {
        // Literal data sits 5 bytes after its header at stream offset at. Only bytes past newSize,
        // the round-up padding, must be zero.
        if (op.start + k >= newSize && stream[at + 5 + k] != 0) {
          return "a literal byte past the new size is not zero";
        }
      }
    }
    output += op.count;
    at += 5 + (op.copy ? 0 : op.count);
  }
  // Output always runs past the end to the next multiple of 8, with at least one extra byte. Size
  // 16 gives 24, size 13 gives 16 and size 0 gives 8.
  if (output != (newSize / 8 + 1) * 8) {
    return "output is " + std::to_string(output) + " bytes";
  }
  if (!hasSource && (ops.size() != 1 || ops[0].copy)) {
    return "a record without a source is not one literal op";
  }
  return "";
}
