// The op streams of one record, in memory: rebuilt exactly by ApplyDelta, in the block
// shape with --block 8, and as small as possible with --block 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "package/package_format.h"
#include "tests/updpkg/op_stream_checks.h"
#include "tools/builder/delta_build.h"

namespace {

// One test input. hasSource false stands for a file with no source; InputOf then passes a null
// source pointer.
struct Pair {
  Bytes source;
  Bytes target;
  bool hasSource = true;
};

struct DeltaCase {
  const char* name;
  // A generator rather than stored bytes, so each test builds its own fresh pair.
  std::function<Pair()> make;
};

void PrintTo(const DeltaCase& row, std::ostream* out) {
  *out << row.name;
}

// Takes the bytes by value and returns the edited copy. It XORs value into each byte of [at, at +
// length), clipped at the buffer's end; any nonzero value makes every byte in the range differ
// from the original.
Bytes Edited(Bytes bytes, std::size_t at, std::size_t length, std::uint8_t value) {
  for (std::size_t i = at; i < at + length && i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ value);
  }
  return bytes;
}

// Returns the bytes with the given number of zero bytes appended.
Bytes WithZeros(Bytes bytes, std::size_t zeros) {
  bytes.resize(bytes.size() + zeros, 0);
  return bytes;
}

const DeltaCase kCases[] = {
    {"EditInPlaceUnaligned",
     [] {
       // Five bytes changed at 1003, which is 125 × 8 + 3, so the edit starts off an 8-byte
       // border.
       auto s = PatternBytes(10000, 1);
       return Pair{s, Edited(s, 1003, 5, 0x55)};
     }},
    {"EditsAcrossBlockBorders",
     [] {
       // 4099 bytes, not a multiple of 8. The first edit covers bytes 7 and 8 across the first
       // border; the second covers 4090 to 4098, across 4096 and up to the last byte.
       auto s = PatternBytes(4099, 2);
       return Pair{s, Edited(Edited(s, 7, 2, 1), 4090, 9, 3)};
     }},
    {"EqualBytesInsideLiteral",
     [] {
       // Bytes 10 to 209 all differ, then 50 to 59 are set back to the source, leaving a 10-byte
       // equal run inside a changed stretch. Under SmallestStream's costs, one 200-byte literal
       // (205) and literal, copy, literal around the run (45 + 5 + 155) tie.
       auto s = PatternBytes(300, 3);
       auto t = Edited(s, 10, 200, 0xFF);
       for (int i = 50; i < 60; ++i)
         t[i] = s[i];
       return Pair{s, t};
     }},
    {"Append",
     [] {
       // The target is the whole source followed by 777 new bytes.
       auto s = PatternBytes(5000, 4);
       auto t = s;
       auto extra = PatternBytes(777, 5);
       t.insert(t.end(), extra.begin(), extra.end());
       return Pair{s, t};
     }},
    {"Truncate",
     [] {
       auto s = PatternBytes(5000, 6);
       // The target is the first 3333 bytes of the source.
       return Pair{s, Bytes(s.begin(), s.begin() + 3333)};
     }},
    {"TruncateToEmpty",
     [] {
       return Pair{PatternBytes(64, 7), Bytes()};
     }},
    {"TruncateToEmptyZeroSource",
     [] {
       // As above, but with an all-zero source.
       return Pair{Bytes(64, 0), Bytes()};
     }},
    {"EmptySource",
     [] {
       // A present but empty source, unlike the NoSource rows where there is none.
       return Pair{Bytes(), PatternBytes(1000, 8)};
     }},
    {"ZerosPastSourceEnd",
     [] {
       auto s = PatternBytes(8192, 9);
       // 8192 source bytes followed by 25600 zeros, a tail that copies can cover past the source's
       // end.
       return Pair{s, WithZeros(s, 33792 - 8192)};
     }},
    {"ZerosReachPastSourceImage",
     [] {
       auto s = PatternBytes(1000, 10);
       // 150000 zeros after 1000 source bytes reach beyond the source image, which the dedicated
       // test below checks op by op.
       return Pair{s, WithZeros(s, 150000)};
     }},
    {"SizeMultipleOfEight",
     [] {
       auto s = PatternBytes(4096, 11);
       // The edit is the last aligned 8-byte block of a 4096-byte file.
       return Pair{s, Edited(s, 4088, 8, 0x10)};
     }},
    {"AllDifferent",
     [] {
       // Different seeds and sizes, so nearly nothing lines up.
       return Pair{PatternBytes(2000, 12), PatternBytes(2001, 13)};
     }},
    {"SourceIsLonger",
     [] {
       auto s = PatternBytes(9000, 14);
       // The target is the first 4000 of 9000 source bytes with byte 100 flipped, so most of the
       // source goes unused.
       return Pair{s, Edited(Bytes(s.begin(), s.begin() + 4000), 100, 1, 1)};
     }},
    {"NoSource",
     [] {
       // No source at all; the empty source buffer is never passed on.
       return Pair{Bytes(), PatternBytes(1234, 15), false};
     }},
    {"NoSourceEmpty",
     [] {
       return Pair{Bytes(), Bytes(), false};
     }},
    {"NoSourceZeros",
     [] {
       // 4000 zeros with no source to copy them from.
       return Pair{Bytes(), Bytes(4000, 0), false};
     }},
    {"SingleByte",
     [] {
       return Pair{Bytes{1}, Bytes{2}};
     }},
};

class DeltaBuildTest : public testing::TestWithParam<DeltaCase> {};

// DeltaInput's fields in order: target data and size, source data or null, source size, and
// whether there is a source.
DeltaInput InputOf(const Pair& pair) {
  return {pair.target.data(), static_cast<std::int64_t>(pair.target.size()),
          pair.hasSource ? pair.source.data() : nullptr,
          static_cast<std::int64_t>(pair.source.size()), pair.hasSource};
}

TEST_P(DeltaBuildTest, BlockOpsRebuildTheTargetInTheShippedShape) {
  const Pair pair = GetParam().make();
  std::vector<std::uint8_t> stream;
  // A null callback and null context, so no progress is reported.
  BuildBlockOps(InputOf(pair), DeltaProgress{nullptr, nullptr}, &stream);
  // Filled in by ApplyStream; the byte-ops test bounds it between the target size and 100 more.
  std::int64_t output = 0;
  EXPECT_EQ(ApplyStream(stream, static_cast<std::int64_t>(pair.target.size()),
                        pair.hasSource ? &pair.source : nullptr, &output),
            pair.target);
  // BlockShapeProblem returns an empty string when the stream has the block shape, and otherwise
  // text naming what breaks it.
  EXPECT_EQ(BlockShapeProblem(stream.data(), static_cast<std::int64_t>(stream.size()), pair.target,
                              pair.hasSource),
            "");
}

TEST_P(DeltaBuildTest, ByteOpsRebuildTheTargetAndAreNeverLarger) {
  const Pair pair = GetParam().make();
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> blocks;
  BuildByteOps(InputOf(pair), DeltaProgress{nullptr, nullptr}, &bytes);
  BuildBlockOps(InputOf(pair), DeltaProgress{nullptr, nullptr}, &blocks);
  std::int64_t output = 0;
  const auto newSize = static_cast<std::int64_t>(pair.target.size());
  EXPECT_EQ(ApplyStream(bytes, newSize, pair.hasSource ? &pair.source : nullptr, &output),
            pair.target);
  // These two bounds keep the count ApplyStream reports within 100 of the target size.
  EXPECT_GE(output, newSize);
  EXPECT_LE(output, newSize + 100);
  // For the same input, the byte builder must never produce a longer stream than the block
  // builder.
  EXPECT_LE(bytes.size(), blocks.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, DeltaBuildTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DeltaCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(DeltaBuild, CopiesPastTheSourceEndOnlyBelowTheSourceImage) {
  const Bytes source = PatternBytes(1000, 20);
  Bytes target = source;
  // The source followed by 150000 zeros, 151000 bytes in all.
  target.resize(1000 + 150000, 0);
  std::vector<std::uint8_t> stream;
  BuildBlockOps(
      {target.data(), static_cast<std::int64_t>(target.size()), source.data(), 1000, true},
      DeltaProgress{nullptr, nullptr}, &stream);
  const std::vector<ParsedOp> ops =
      ParseOps(stream.data(), static_cast<std::int64_t>(stream.size()));
  // Exactly two ops: a copy, then a literal.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_TRUE(ops[0].copy);
  // The zero tail is copied up to the image's end (source size + 100000, rounded down to
  // a block), then given literally.
  EXPECT_EQ(ops[0].count, (1000 + kSourceImageMargin) / 8 * 8);
  // With the margin the comment gives, 100000, the copy covers (1000 + 100000) / 8 * 8 = 101000
  // bytes and the literal the remaining 151000 − 101000 = 50000.
  EXPECT_FALSE(ops[1].copy);
}

// The smallest stream over every way of cutting the target into ops, by dynamic
// programming over bytes: the reference the byte-granular builder must meet.
std::int64_t SmallestStream(const Bytes& source, const Bytes& target) {
  // An empty target needs no op and costs nothing.
  const auto n = target.size();
  if (n == 0) {
    return 0;
  }
  // A quarter of the int64 maximum marks unreachable states, so adding small costs to it never
  // overflows.
  const std::int64_t none = std::numeric_limits<std::int64_t>::max() / 4;
  // literal[i] is the smallest cost of the first i bytes when the last op is a literal; copy[i] is
  // the same when it is a copy.
  std::vector<std::int64_t> literal(n + 1, none);
  std::vector<std::int64_t> copy(n + 1, none);
  for (std::size_t i = 0; i < n; ++i) {
    // The cheapest cost of the first i bytes whatever the last op, and zero before the first byte.
    const std::int64_t before = i == 0 ? 0 : std::min(literal[i], copy[i]);
    // A literal grows by 1 per byte, or starts after a copy at 6: 5 for its head and 1 for the
    // byte. At the first byte only a new literal is possible. Example: three bytes that all differ
    // cost 6, 7 and 8, one literal.
    literal[i + 1] = std::min(i == 0 ? none : literal[i] + 1, (i == 0 ? 0 : copy[i]) + 6);
    // Past the source's end the target byte is compared with zero, matching copies that read zeros
    // there.
    const std::uint8_t sourceByte = i < source.size() ? source[i] : 0;
    // Copies are never shifted: target byte i can only come from source byte i.
    if (target[i] == sourceByte) {
      // A copy continues at no cost, or starts at a flat 5 whatever its length. Example: for
      // target [equal, different, equal], copy[3] = 7 + 5 = 12 but literal[3] = 8, so one 3-byte
      // literal beats copy, literal, copy at 5 + 6 + 5 = 16.
      copy[i + 1] = std::min(i == 0 ? none : copy[i], before + 5);
    }
  }
  return std::min(literal[n], copy[n]);
}

TEST(DeltaBuild, ByteOpsAreTheSmallestPossibleStream) {
  // Small targets with equal runs of every length, at the start, inside and at the end.
  for (std::uint32_t seed = 0; seed < 400; ++seed) {
    const Bytes random = PatternBytes(200, seed);
    // Targets of 0 to 63 bytes and sources of 0 to 71, taken from byte 2 onward of the same
    // buffer, so the target may be longer or shorter than the source.
    const std::size_t size = random[0] % 64;
    const std::size_t sourceSize = random[1] % 72;
    Bytes source(random.begin() + 2, random.begin() + 2 + sourceSize);
    Bytes target(size);
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint8_t sourceByte = i < sourceSize ? source[i] : 0;
      // Runs: flip a coin now and then whether the next bytes equal the source.
      const bool equal = (random[100 + i / (1 + seed % 13)] & 3) != 0;
      target[i] = equal ? sourceByte
                        : static_cast<std::uint8_t>(sourceByte + 1 + (random[70 + i % 30] % 200));
    }
    std::vector<std::uint8_t> stream;
    BuildByteOps({target.data(), static_cast<std::int64_t>(size), source.data(),
                  static_cast<std::int64_t>(sourceSize), true},
                 DeltaProgress{nullptr, nullptr}, &stream);
    // The byte builder's stream must have exactly the optimal length.
    ASSERT_EQ(static_cast<std::int64_t>(stream.size()), SmallestStream(source, target))
        << "seed " << seed;
    std::int64_t output = 0;
    ASSERT_EQ(ApplyStream(stream, static_cast<std::int64_t>(size), &source, &output), target)
        << "seed " << seed;
  }
}

TEST(DeltaBuild, ReportsProgressOverLongRuns) {
  // 40 MiB of identical source and target: one long equal run.
  const Bytes source = PatternBytes(std::size_t{40} << 20, 30);
  std::vector<std::int64_t> reports;
  // A captureless lambda serves as the plain callback, and the context pointer carries the vector
  // it fills.
  const DeltaProgress progress{[](void* context, std::int64_t done) {
                                 static_cast<std::vector<std::int64_t>*>(context)->push_back(done);
                               },
                               &reports};
  std::vector<std::uint8_t> stream;
  BuildBlockOps({source.data(), static_cast<std::int64_t>(source.size()), source.data(),
                 static_cast<std::int64_t>(source.size()), true},
                progress, &stream);
  // At least two reports, never going backwards, with the last one covering the whole input; the
  // whole run must become a single op.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_GE(reports.back(), static_cast<std::int64_t>(source.size()));
  EXPECT_EQ(ParseOps(stream.data(), static_cast<std::int64_t>(stream.size())).size(), 1u);
}

}  // namespace
