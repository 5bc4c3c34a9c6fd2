// Rebuilding one target in memory from a record's op stream.
#pragma once

#include <cstdint>

#include "package/record_problem.h"

struct SourceImage {
  const std::uint8_t* bytes;  // the source bytes, then zeros up to the capacity
  std::int64_t capacity;
};

struct TargetImage {
  std::uint8_t* bytes;
  std::int32_t newSize;  // the image holds newSize + kTargetMargin bytes
};

struct DeltaResult {
  RecordProblem problem;    // RecordProblem::None when the stream was well formed
  std::int32_t opOffset;    // offset in the op stream of the op at fault
  std::int64_t outputSize;  // bytes produced (up to the fault)
};

// Runs the ops over the images. Stops at the first malformed op (see RecordProblem)
// without reading or writing outside the stream and the two images; the record then
// fails. With target.bytes == nullptr nothing is written: the stream is only checked.
DeltaResult ApplyDelta(const std::uint8_t* opStream, std::int32_t opStreamLength,
                       const SourceImage& source, const TargetImage& target);
