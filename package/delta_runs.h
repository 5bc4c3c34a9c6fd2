// The runs a record's op stream makes of its target's first new-size bytes, in order:
// bytes given by a literal op, bytes copied from the source at the same positions, and
// zeros where a copy op reaches past the source's end. A streamed restore writes them
// one after another; nothing at or past the new size ever becomes a run, since only
// the first new-size bytes of the output reach the file.
#pragma once

#include <cstdint>

enum class RunKind { Literal, Copy, Zeros };

struct DeltaRun {
  RunKind kind;
  std::int64_t at;           // target position, which is also the source position
  std::int64_t length;       // more than 0
  const std::uint8_t* data;  // Literal only: the bytes
};

struct DeltaRunCursor {
  const std::uint8_t* ops;
  std::int64_t opsLength;
  std::int64_t newSize;
  std::int64_t sourceSize;    // 0 for a record without a source
  std::int64_t op;            // next op to read
  std::int64_t output;        // target position of the next run
  std::int64_t pendingZeros;  // zeros still owed by a copy op that ran past the source
};

// A cursor over an op stream that CheckRecord accepted (every op inside the stream, the
// output at least the new size).
DeltaRunCursor StartDeltaRuns(const std::uint8_t* ops, std::int32_t opsLength, std::int32_t newSize,
                              std::int64_t sourceSize);
// The next run; false when the first new-size bytes are all given.
bool NextDeltaRun(DeltaRunCursor* cursor, DeltaRun* run);
