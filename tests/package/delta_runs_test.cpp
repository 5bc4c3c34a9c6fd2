// The runs of an op stream: laid end to end they must give exactly the first new-size
// bytes that ApplyDelta gives, for streams of every shape the format allows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "package/apply_delta.h"
#include "package/delta_runs.h"
#include "package/package_check.h"
#include "package/package_format.h"
#include "tests/support/package_builder.h"

namespace {

// The target as the runs make it, from the source bytes.
Bytes FromRuns(const Bytes& ops, std::int32_t newSize, const Bytes& source, bool hasSource,
               std::vector<DeltaRun>* runs) {
  Bytes target;
  // When there is no source, size 0 is passed, so every copy lies past the source's end and comes
  // out as zeros.
  DeltaRunCursor cursor = StartDeltaRuns(ops.data(), static_cast<std::int32_t>(ops.size()), newSize,
                                         hasSource ? source.size() : 0);
  DeltaRun run;
  while (NextDeltaRun(&cursor, &run)) {
    // Runs are in order and contiguous: each starts where the target built so far ends.
    EXPECT_EQ(run.at, static_cast<std::int64_t>(target.size()));
    EXPECT_GT(run.length, 0);
    runs->push_back(run);
    switch (run.kind) {
      case RunKind::Literal:
        target.insert(target.end(), run.data, run.data + run.length);
        break;
      case RunKind::Copy:
        // A copy reads the source at the same offset it writes, since run.at serves as both
        // offsets.
        target.insert(target.end(), source.begin() + run.at, source.begin() + run.at + run.length);
        break;
      case RunKind::Zeros:
        // Zeros runs stand for the part of a copy that lies past the source's end.
        target.insert(target.end(), static_cast<std::size_t>(run.length), 0);
        break;
    }
  }
  return target;
}

// The target as ApplyDelta makes it in memory.
Bytes FromImages(const Bytes& ops, std::int32_t newSize, const Bytes& source, bool hasSource) {
  // The source image carries kSourceImageMargin zero bytes past the source. These are what
  // ApplyDelta reads for a copy past the source's end, so they match the Zeros runs.
  const std::int64_t capacity = hasSource
                                    ? static_cast<std::int64_t>(source.size()) + kSourceImageMargin
                                    : kSourceImageMargin;
  Bytes sourceImage(static_cast<std::size_t>(capacity), 0);
  if (hasSource && !source.empty()) {
    std::memcpy(sourceImage.data(), source.data(), source.size());
  }
  // The target is filled with 0xCC and given a margin. Resizing to newSize then drops anything
  // ApplyDelta wrote past the new size.
  Bytes targetImage(static_cast<std::size_t>(newSize) + kTargetMargin, 0xCC);
  const DeltaResult result =
      ApplyDelta(ops.data(), static_cast<std::int32_t>(ops.size()), {sourceImage.data(), capacity},
                 {targetImage.data(), newSize});
  EXPECT_EQ(result.problem, RecordProblem::None);
  targetImage.resize(static_cast<std::size_t>(newSize));
  return targetImage;
}

struct RunsCase {
  const char* name;
  std::vector<TestOp> ops;
  std::int32_t newSize;
  std::size_t sourceSize;
  bool hasSource;
  std::vector<RunKind> kinds;
};

TEST(DeltaRuns, GiveExactlyWhatApplyDeltaGives) {
  // Example, "past the end and the new size": Copy(64) over a 20-byte source with new size 30
  // gives a 20-byte copy, then 10 bytes of zeros, and the last 34 bytes are cut off. In "one
  // literal" the 40 literal bytes stop at 33. Ops that make no bytes (counts of 0 or less) make no
  // runs.
  const RunsCase cases[] = {
      {"one literal", {Literal(PatternBytes(40, 1))}, 33, 0, false, {RunKind::Literal}},
      {"copy, literal, copy",
       {Copy(16), Literal(PatternBytes(8, 2)), Copy(24)},
       48,
       48,
       true,
       {RunKind::Copy, RunKind::Literal, RunKind::Copy}},
      {"copy past the source's end", {Copy(40)}, 40, 24, true, {RunKind::Copy, RunKind::Zeros}},
      {"copy wholly past the end",
       {Literal(PatternBytes(8, 3)), Copy(16)},
       24,
       8,
       true,
       {RunKind::Literal, RunKind::Zeros}},
      {"copy without a source", {Copy(16)}, 16, 0, false, {RunKind::Zeros}},
      {"zero and negative counts",
       {Copy(0), Literal({}), Copy(-5), Copy(8), Literal(PatternBytes(8, 4))},
       16,
       16,
       true,
       {RunKind::Copy, RunKind::Literal}},
      {"output past the new size",
       {Copy(8), Literal(PatternBytes(16, 5))},
       13,
       20,
       true,
       {RunKind::Copy, RunKind::Literal}},
      {"past the end and the new size", {Copy(64)}, 30, 20, true, {RunKind::Copy, RunKind::Zeros}},
      {"new size of 0", {Literal(PatternBytes(8, 6))}, 0, 0, false, {}},
  };
  for (const RunsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes ops = EncodeOps(c.ops);
    const Bytes source = PatternBytes(c.sourceSize, 9);
    std::vector<DeltaRun> runs;
    const Bytes streamed = FromRuns(ops, c.newSize, source, c.hasSource, &runs);
    // The streamed bytes must equal ApplyDelta's, and the kinds of the runs must match the
    // expected list.
    EXPECT_EQ(streamed, FromImages(ops, c.newSize, source, c.hasSource));
    std::vector<RunKind> kinds;
    for (const DeltaRun& run : runs) {
      kinds.push_back(run.kind);
    }
    EXPECT_EQ(kinds, c.kinds);
  }
}

// The block records updpkg writes, over seeded files that grow, shrink and change.
TEST(DeltaRuns, BlockRecordsOfManyShapesAgreeWithApplyDelta) {
  for (std::uint32_t seed = 0; seed < 60; ++seed) {
    // The sizes vary with the seed. For example, seed 1 gives an old size of 7919 % 5000 = 2919
    // and a new size of 104729 % 6000 = 2729. Seed 0 gives two empty files.
    const std::size_t oldSize = (seed * 7919) % 5000;
    const std::size_t newSize = (seed * 104729) % 6000;
    Bytes source = PatternBytes(oldSize, seed);
    Bytes target = PatternBytes(newSize, seed + 1000);
    for (std::size_t at = 0; at < target.size() && at < source.size(); ++at) {
      // Within the length both files share, the first of every three 64-byte blocks keeps its own
      // bytes and the other two copy the source, so the records mix copies with literals.
      if ((at / 64) % 3 != 0) {
        target[at] = source[at];
      }
    }
    // Seeds 0, 5, 10 and so on have no source, so their records must be built without copies from
    // one.
    const bool hasSource = seed % 5 != 0;
    const TestRecord record =
        BlockRecord("t", target, 1, hasSource ? "s" : "", hasSource ? source : Bytes{}, 1);
    const Bytes ops = EncodeOps(record.ops);
    std::vector<DeltaRun> runs;
    // The runs are compared with the target the record was built from, not with ApplyDelta.
    EXPECT_EQ(FromRuns(ops, record.newSize, source, hasSource, &runs), target) << seed;
  }
}

}  // namespace
