// The positional ops over files read through windows must be the very bytes that
// BuildBlockOps and BuildByteOps make from the whole images: a large file gets today's
// record, only read otherwise, and the CRCs of both files from that one read.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "package/checksum_table.h"
#include "tests/support/temp_folder.h"
#include "tools/builder/positional_stream.h"

namespace {

bool ReadBytes(void* context, std::int64_t at, std::uint8_t* buffer, std::int32_t length) {
  const Bytes& bytes = *static_cast<const Bytes*>(context);
  std::memcpy(buffer, bytes.data() + at, static_cast<std::size_t>(length));
  return true;
}

ByteSource Windowed(const Bytes* bytes) {
  return ByteSource{static_cast<std::int64_t>(bytes->size()), nullptr, &ReadBytes,
                    const_cast<Bytes*>(bytes)};
}

bool Append(void* context, const std::uint8_t* bytes, std::size_t length) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), bytes, bytes + length);
  return true;
}

// A pair of images with runs of equal and differing bytes of every length, the new one
// longer or shorter than the old (into the zero margin past it), or of the same size.
void MakePair(std::mt19937* rng, int round, Bytes* old, Bytes* target) {
  const std::size_t oldSize = (*rng)() % 300000;
  std::size_t newSize = (*rng)() % 300000;
  if (round % 5 == 0) {
    newSize = oldSize;
  } else if (round % 5 == 1) {
    newSize = oldSize + (*rng)() % 120000;  // past the source's end and its margin
  }
  old->assign(oldSize, 0);
  for (auto& byte : *old) {
    byte = (*rng)() % 4 == 0 ? static_cast<std::uint8_t>((*rng)()) : 7;
  }
  target->assign(newSize, 0);
  const std::uint32_t rate = 2 + (*rng)() % 200;
  for (std::size_t i = 0; i < newSize; ++i) {
    const std::uint8_t before = i < oldSize ? (*old)[i] : 0;
    (*target)[i] =
        (*rng)() % rate != 0 ? before : static_cast<std::uint8_t>((*rng)() % 3 ? 7 : (*rng)());
  }
}

// The 32-bit build runs under wine, often emulated at a seventieth of the speed: a
// quarter of the rounds still meets every shape (each remainder of 5 and 2, and rounds
// without a source).
#ifdef _WIN32
constexpr int kRounds = 30;
#else
constexpr int kRounds = 120;
#endif

TEST(PositionalStream, MakesTheWholeImagesOpsByteForByte) {
  std::mt19937 rng(17);
  for (int round = 0; round < kRounds; ++round) {
    Bytes old;
    Bytes target;
    MakePair(&rng, round, &old, &target);
    const bool hasSource = round % 11 != 3;
    for (const int block : {8, 1}) {
      SCOPED_TRACE("round " + std::to_string(round) + " block " + std::to_string(block));
      const DeltaInput input{target.data(), static_cast<std::int64_t>(target.size()),
                             hasSource ? old.data() : nullptr,
                             hasSource ? static_cast<std::int64_t>(old.size()) : 0, hasSource};
      Bytes expected;
      if (block == 8) {
        BuildBlockOps(input, DeltaProgress{nullptr, nullptr}, &expected);
      } else {
        BuildByteOps(input, DeltaProgress{nullptr, nullptr}, &expected);
      }
      const PositionalSources sources{
          Windowed(&target), hasSource ? Windowed(&old) : ByteSource{0, nullptr, nullptr, nullptr},
          hasSource, block, 1};
      PositionalMeasure measure;
      // Kept only while small: a stream over the limit is measured, and written later.
      const std::int64_t keep = round % 2 == 0 ? std::int64_t{1} << 30 : 1000;
      MeasurePositionalOps(sources, keep, DeltaProgress{nullptr, nullptr}, &measure);
      ASSERT_FALSE(measure.failed);
      EXPECT_EQ(measure.streamLength, static_cast<std::int64_t>(expected.size()));
      const OpStreamStats counted =
          CountOps(expected.data(), static_cast<std::int64_t>(expected.size()));
      EXPECT_EQ(measure.stats.ops, counted.ops);
      EXPECT_EQ(measure.stats.copiedBytes, counted.copiedBytes);
      EXPECT_EQ(measure.stats.literalBytes, counted.literalBytes);
      EXPECT_EQ(measure.kept, static_cast<std::int64_t>(expected.size()) <= keep);
      // The checksum table's CRCs come from the same reads, also where the walk stops
      // short of a file's end (a new file longer than the source and its margin).
      EXPECT_EQ(measure.targetCrc,
                Crc32(0, target.data(), static_cast<std::int64_t>(target.size())));
      EXPECT_EQ(measure.sourceCrc,
                hasSource ? Crc32(0, old.data(), static_cast<std::int64_t>(old.size())) : 0u);
      if (measure.kept) {
        EXPECT_TRUE(measure.stream == expected);
      }
      Bytes streamed;
      ASSERT_TRUE(StreamPositionalOps(sources, &Append, &streamed));
      EXPECT_TRUE(streamed == expected);
    }
  }
}

}  // namespace
