/*
 * Turns a record's op stream into target runs one call at a time. StartDeltaRuns puts the cursor
 * at the first op with output 0, and each NextDeltaRun call reads ops until one yields a run,
 * which is clipped to the new size. A copy op that straddles the source's end is split across two
 * calls: a Copy run now, and the zeros it owes on the next call.
 */
#include "package/delta_runs.h"

#include "package/package_format.h"

DeltaRunCursor StartDeltaRuns(const std::uint8_t* ops, std::int32_t opsLength, std::int32_t newSize,
                              std::int64_t sourceSize) {
  return {ops, opsLength, newSize, sourceSize, 0, 0, 0};
}

bool NextDeltaRun(DeltaRunCursor* cursor, DeltaRun* run) {
  for (;;) {
    const std::int64_t left = cursor->newSize - cursor->output;
    if (left <= 0) {
      return false;
    }
    if (cursor->pendingZeros > 0) {
      const std::int64_t length = cursor->pendingZeros < left ? cursor->pendingZeros : left;
      *run = {RunKind::Zeros, cursor->output, length, nullptr};
      cursor->output += length;
      cursor->pendingZeros = 0;
      return true;
    }
    if (cursor->opsLength - cursor->op < kOpHeadSize) {
      return false;
    }
    const std::uint8_t flag = cursor->ops[cursor->op];
    const std::int64_t count = ReadInt32LE(cursor->ops + cursor->op + 1);
    const std::int64_t at = cursor->output;
    if (flag == 0) {
      const std::uint8_t* data = cursor->ops + cursor->op + kOpHeadSize;
      cursor->op += kOpHeadSize + (count > 0 ? count : 0);
      if (count <= 0) {
        continue;
      }
      const std::int64_t length = count < left ? count : left;
      *run = {RunKind::Literal, at, length, data};
      // output takes the op's whole count, so a literal that runs past the new size leaves `left`
      // at 0 or less, and the next call ends the runs.
      cursor->output += count;
      return true;
    }
    cursor->op += kOpHeadSize;
    // A copy op of 0 bytes or fewer moves nothing.
    if (count <= 0) {
      continue;
    }
    const std::int64_t length = count < left ? count : left;
    cursor->output += count;
    if (at >= cursor->sourceSize) {
      *run = {RunKind::Zeros, at, length, nullptr};
      return true;
    }
    // The part past the source's end reads as zero: it follows as a run of its own.
    const std::int64_t fromSource =
        at + length <= cursor->sourceSize ? length : cursor->sourceSize - at;
    *run = {RunKind::Copy, at, fromSource, nullptr};
    if (fromSource < length) {
      cursor->output = at + fromSource;
      cursor->pendingZeros = length - fromSource;
    }
    return true;
  }
}
