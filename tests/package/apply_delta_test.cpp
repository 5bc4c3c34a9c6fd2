// Rebuilding a target in memory: positional copies, literals, the zero margin past
// the source, and malformed op streams that must stop inside the two images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/apply_delta.h"
#include "package/package_check.h"
#include "package/package_format.h"
#include "tests/package/exact_buffer.h"
#include "tests/support/package_builder.h"

namespace {

// Fill byte for the target, so a test can tell the bytes ApplyDelta wrote from those it left
// alone.
constexpr std::uint8_t kUntouched = 0xAA;

// newSize is kept apart from the target buffer because the buffer holds kTargetMargin bytes more
// than the size ApplyDelta is told.
struct Images {
  ExactBuffer source;  // capacity bytes: the source, then the zero margin
  ExactBuffer target;  // new size + 100 bytes, filled with kUntouched
  std::int32_t newSize;
};

// capacity must be at least source.size(): the source goes into the front of a zero image of that
// length, and the rest stays zero as the margin.
Images MakeImages(const Bytes& source, std::int64_t capacity, std::int32_t newSize) {
  Bytes image(static_cast<std::size_t>(capacity), 0);
  std::copy(source.begin(), source.end(), image.begin());
  return {MakeExact(image), MakeFilled(newSize + kTargetMargin, kUntouched), newSize};
}

// A source image as ReadWholeFile makes it: the bytes, then 100000 zeros.
Images WithSource(const Bytes& source, std::int32_t newSize) {
  // For a 20-byte source the image is 20 + kSourceImageMargin bytes, the source then zeros.
  return MakeImages(source, static_cast<std::int64_t>(source.size()) + kSourceImageMargin, newSize);
}

// The op stream gets an ExactBuffer of its own size, so the stream's end is the buffer's end.
DeltaResult Apply(const Bytes& stream, Images& images) {
  const ExactBuffer ops = MakeExact(stream);
  const SourceImage source{images.source.data(), images.source.size};
  const TargetImage target{images.target.data(), images.newSize};
  return ApplyDelta(ops.data(), ops.size, source, target);
}

// from and to are positions in the target buffer, which may go up to newSize + kTargetMargin, past
// the new size.
Bytes TargetBytes(const Images& images, std::int32_t from, std::int32_t to) {
  return Bytes(images.target.data() + from, images.target.data() + to);
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// ---- well-formed streams ----------------------------------------------------------

struct PrefixCase {
  const char* name;
  std::vector<TestOp> prefix;  // ops that produce the first 40 bytes, in some way
};

// Names a row by its name alone, so gtest prints no raw bytes.
void PrintTo(const PrefixCase& row, std::ostream* out) {
  *out << row.name;
}

// Every prefix leaves the output at 40 bytes, so the copy of 16 after it must take source
// positions 40 to 55: a copy reads the source at the output's position.
class CopyAtForty : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(CopyAtForty, CopiesSourcePositionsFortyToFiftyFive) {
  const Bytes source = PatternBytes(64, 11);
  std::vector<TestOp> ops = GetParam().prefix;
  // 40 + 16 + 8 = 64, the new size exactly.
  ops.push_back(Copy(16));
  ops.push_back(Literal(Bytes(8, 0x5C)));
  Images images = WithSource(source, 64);
  const DeltaResult result = Apply(EncodeOps(ops), images);
  ASSERT_EQ(result.problem, RecordProblem::None) << DescribeRecordProblem(result.problem);
  EXPECT_EQ(result.outputSize, 64);
  EXPECT_EQ(TargetBytes(images, 40, 56), Slice(source, 40, 56));
  EXPECT_EQ(TargetBytes(images, 56, 64), Bytes(8, 0x5C));
}

// The last row mixes ops that move nothing around the one literal of 40, so that literal alone
// sets the position.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, CopyAtForty,
    ::testing::Values(PrefixCase{"AfterOneLiteral", {Literal(Bytes(40, 0xEE))}},
                      PrefixCase{"AfterOneCopy", {Copy(40)}},
                      PrefixCase{"AfterCopyAndLiteral", {Copy(8), Literal(Bytes(32, 0x01))}},
                      PrefixCase{
                          "AfterMovesOfNothing",
                          {Literal({}), Copy(0), Copy(-9), Literal(Bytes(40, 0x02)), Copy(-1, 7)}}),
    [](const ::testing::TestParamInfo<PrefixCase>& row) { return std::string(row.param.name); });

// Source 20 bytes, copy 64 from position 0: bytes 20 to 63 come from the zero margin, and output
// 64 stays within 60 + 100.
TEST(ApplyDelta, CopyPastTheSourcesEndGivesZeros) {
  const Bytes source = PatternBytes(20, 4);
  Images images = WithSource(source, 60);
  ASSERT_EQ(Apply(EncodeOps({Copy(64)}), images).problem, RecordProblem::None);
  EXPECT_EQ(TargetBytes(images, 0, 20), source);
  EXPECT_EQ(TargetBytes(images, 20, 64), Bytes(44, 0));
}

// With an empty source the image is the margin alone, so the copy after the 8-byte literal reads
// image positions 8 to 39, all zero.
TEST(ApplyDelta, CopyWithoutASourceGivesZeros) {
  Images images = MakeImages({}, kSourceImageMargin, 32);
  ASSERT_EQ(Apply(EncodeOps({Literal(Bytes(8, 9)), Copy(32)}), images).problem,
            RecordProblem::None);
  EXPECT_EQ(TargetBytes(images, 0, 8), Bytes(8, 9));
  EXPECT_EQ(TargetBytes(images, 8, 40), Bytes(32, 0));
}

TEST(ApplyDelta, ASmallSourceFeedsALargerTargetWithZerosPastItsEnd) {
  // 8,192 source bytes, a 33,792-byte target: copied blocks past 8,192 come from the
  // zero margin. The output ends at (33792 / 8 + 1) x 8 = 33,800.
  const Bytes source = PatternBytes(8192, 21);
  const Bytes first = PatternBytes(8192, 22);
  const Bytes second = PatternBytes(1024, 23);
  // Output positions: copy to 8192 from the source, literal to 16384, copy 16384 to 24576 from the
  // zero margin, literal to 25600, then copy 8200 to 33800.
  const std::vector<TestOp> ops = {Copy(8192), Literal(first), Copy(8192), Literal(second),
                                   Copy(8200)};
  Images images = WithSource(source, 33792);
  const DeltaResult result = Apply(EncodeOps(ops), images);
  ASSERT_EQ(result.problem, RecordProblem::None) << DescribeRecordProblem(result.problem);
  EXPECT_EQ(result.outputSize, 33800);
  const Bytes expected = Concat({source, first, Bytes(8192, 0), second, Bytes(8192, 0)});
  EXPECT_EQ(TargetBytes(images, 0, 33792), expected);
  EXPECT_EQ(TargetBytes(images, 33792, 33800), Bytes(8, 0));
  // Bytes from 33800 to the buffer's end at 33792 + 100 = 33892 stay untouched.
  EXPECT_EQ(TargetBytes(images, 33800, 33892), Bytes(92, kUntouched));
}

class CopyFlag : public ::testing::TestWithParam<int> {};

TEST_P(CopyFlag, AnyNonZeroFlagCopies) {
  const Bytes source = PatternBytes(24, 5);
  const auto flag = static_cast<std::uint8_t>(GetParam());
  Images images = WithSource(source, 24);
  // The second copy starts at output 16 and so takes source 16 to 23, not 8 to 15.
  const Bytes stream = EncodeOps({Copy(8, flag), Literal(Bytes(8, 0x33)), Copy(8, flag)});
  ASSERT_EQ(stream.size(), 5u + 13u + 5u);  // a copy op carries no data
  ASSERT_EQ(Apply(stream, images).problem, RecordProblem::None);
  EXPECT_EQ(TargetBytes(images, 0, 8), Slice(source, 0, 8));
  EXPECT_EQ(TargetBytes(images, 8, 16), Bytes(8, 0x33));
  EXPECT_EQ(TargetBytes(images, 16, 24), Slice(source, 16, 24));
}

// Values run from 1 to 255, including bytes with the high bit set.
INSTANTIATE_TEST_SUITE_P(Flags, CopyFlag, ::testing::Values(1, 2, 127, 128, 255),
                         [](const ::testing::TestParamInfo<int>& row) {
                           return "Flag" + std::to_string(row.param);
                         });

struct NothingCase {
  const char* name;
  TestOp op;
};

void PrintTo(const NothingCase& row, std::ostream* out) {
  *out << row.name;
}

class MovesNothing : public ::testing::TestWithParam<NothingCase> {};

// An op that moves nothing still uses a 5-byte head: 5 + (5 + 16) + 5 = 31 bytes, with the output
// left at 16.
TEST_P(MovesNothing, TakesFiveBytesAndLeavesTheOutputWhereItWas) {
  const Bytes source = PatternBytes(16, 6);
  Images images = WithSource(source, 16);
  const Bytes data = PatternBytes(16, 8);
  const Bytes stream = EncodeOps({GetParam().op, Literal(data), GetParam().op});
  ASSERT_EQ(stream.size(), 5u + 21u + 5u);
  const DeltaResult result = Apply(stream, images);
  ASSERT_EQ(result.problem, RecordProblem::None) << DescribeRecordProblem(result.problem);
  EXPECT_EQ(result.outputSize, 16);
  EXPECT_EQ(TargetBytes(images, 0, 16), data);
  // Bytes 16 to 115, the whole margin past the new size, must stay untouched.
  EXPECT_EQ(TargetBytes(images, 16, 116), Bytes(100, kUntouched));
}

INSTANTIATE_TEST_SUITE_P(Ops, MovesNothing,
                         ::testing::Values(NothingCase{"LiteralOfZero", Literal({})},
                                           NothingCase{"CopyOfZero", Copy(0)},
                                           NothingCase{"CopyOfMinusOne", Copy(-1)},
                                           NothingCase{"CopyOfMinusEight", Copy(-8, 200)},
                                           NothingCase{"CopyOfMostNegative", Copy(INT32_MIN)}),
                         [](const ::testing::TestParamInfo<NothingCase>& row) {
                           return std::string(row.param.name);
                         });

// New size 0 and no ops: an output of 0 meets the size, and no target byte changes.
TEST(ApplyDelta, EmptyStreamWithNewSizeZeroWritesNothing) {
  Images images = WithSource(PatternBytes(8, 1), 0);
  const DeltaResult result = Apply({}, images);
  EXPECT_EQ(result.problem, RecordProblem::None);
  EXPECT_EQ(result.outputSize, 0);
  EXPECT_EQ(TargetBytes(images, 0, 100), Bytes(100, kUntouched));
}

TEST(ApplyDelta, OneLiteralOpYieldsItsData) {
  // New size 13, output 16: the file is the first 13 bytes of the data.
  const Bytes data = PatternBytes(16, 9);
  Images images = MakeImages({}, kSourceImageMargin, 13);
  const DeltaResult result = Apply(EncodeOps({Literal(data)}), images);
  ASSERT_EQ(result.problem, RecordProblem::None);
  EXPECT_EQ(result.outputSize, 16);
  EXPECT_EQ(TargetBytes(images, 0, 16), data);
}

// Output 300 is newSize 200 + 100, the highest end allowed; a row below shows one byte more
// failing as OutputPastLimit.
TEST(ApplyDelta, OutputMayEndExactlyAtNewSizePlusHundred) {
  Images images = WithSource(PatternBytes(300, 2), 200);
  const DeltaResult result = Apply(EncodeOps({Literal(Bytes(100, 1)), Copy(200)}), images);
  EXPECT_EQ(result.problem, RecordProblem::None);
  EXPECT_EQ(result.outputSize, 300);
}

// The copy reads the whole 16 + margin image, ending on its last byte; newSize matches so the
// output limit does not interfere.
TEST(ApplyDelta, CopyMayReadUpToTheLastByteOfTheSourceImage) {
  Images images = MakeImages(PatternBytes(16, 2), 16 + kSourceImageMargin, 16 + kSourceImageMargin);
  const DeltaResult result = Apply(EncodeOps({Copy(16 + kSourceImageMargin)}), images);
  EXPECT_EQ(result.problem, RecordProblem::None);
  EXPECT_EQ(TargetBytes(images, 0, 16), PatternBytes(16, 2));
}

// ---- malformed streams --------------------------------------------------------------

struct MalformedStream {
  const char* name;
  Bytes stream;
  std::int32_t sourceSize;  // -1: a record without a source
  std::int32_t newSize;
  RecordProblem problem;
  // Offsets count from the start of the op stream; lit8 is a 13-byte op, so an op after it sits at
  // 13 with 8 bytes written.
  std::int32_t opOffset;       // the op at fault
  std::int32_t writtenBefore;  // output of the ops before it
};

void PrintTo(const MalformedStream& row, std::ostream* out) {
  *out << row.name;
}

// Drops the last drop bytes, cutting an op's data short.
Bytes Truncated(Bytes bytes, std::size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

// Worked rows: OpHeadPastTheEnd and OneStrayByte leave 4 and 1 bytes after lit8, less than a
// 5-byte head; a literal of 101 or a copy of 101 after 8 bytes would end at 109, past 8 + 100;
// OutputEndsBelowNewSize stops at 8 under a new size of 9.
std::vector<MalformedStream> MalformedStreams() {
  const Bytes lit8 = EncodeOps({Literal(Bytes(8, 0x11))});
  // CopyAtTheSourceCapacity below: the first copy ends exactly at the image's end, 16 + margin, so
  // the copy of 1 at op offset 5 would read past the image.
  return {
      {"NegativeLiteralCount", Concat({lit8, EncodeOps({TestOp{0, -1, {}}})}), 16, 8,
       RecordProblem::NegativeLiteralCount, 13, 8},
      {"MostNegativeLiteralCount", EncodeOps({TestOp{0, INT32_MIN, {}}}), 16, 0,
       RecordProblem::NegativeLiteralCount, 0, 0},
      {"OpHeadPastTheEnd", Concat({lit8, Bytes{1, 8, 0, 0}}), 16, 8, RecordProblem::OpHeadPastEnd,
       13, 8},
      {"OneStrayByte", Concat({lit8, Bytes{0}}), 16, 8, RecordProblem::OpHeadPastEnd, 13, 8},
      {"LiteralDataPastTheEnd", Concat({lit8, Truncated(EncodeOps({Literal(Bytes(8, 2))}), 1)}), 16,
       16, RecordProblem::LiteralDataPastEnd, 13, 8},
      // 5 + count would wrap a 32-bit offset.
      {"LiteralCountThatWouldWrap", EncodeOps({TestOp{0, INT32_MAX - 2, Bytes(8, 1)}}), 16, 0,
       RecordProblem::LiteralDataPastEnd, 0, 0},
      {"LiteralPastNewSizePlusHundred", Concat({lit8, EncodeOps({Literal(Bytes(101, 3))})}), 16, 8,
       RecordProblem::OutputPastLimit, 13, 8},
      {"CopyPastNewSizePlusHundred", Concat({lit8, EncodeOps({Copy(101)})}), 500, 8,
       RecordProblem::OutputPastLimit, 13, 8},
      {"CopyCountThatWouldWrap", Concat({lit8, EncodeOps({Copy(INT32_MAX)})}), 16, 8,
       RecordProblem::OutputPastLimit, 13, 8},
      // New size + 100 itself would wrap in 32 bits; the source image is then the limit.
      {"CopyUnderTheLargestNewSize", Concat({lit8, EncodeOps({Copy(INT32_MAX)})}), 16, INT32_MAX,
       RecordProblem::CopyPastSourceCapacity, 13, 8},
      {"CopyAtTheSourceCapacity",
       Concat({EncodeOps({Copy(16 + kSourceImageMargin)}), EncodeOps({Copy(1)})}), 16,
       16 + kSourceImageMargin + 8, RecordProblem::CopyPastSourceCapacity, 5,
       16 + kSourceImageMargin},
      {"CopyPastCapacityWithoutSource", EncodeOps({Copy(kSourceImageMargin + 1)}), -1,
       kSourceImageMargin + 1, RecordProblem::CopyPastSourceCapacity, 0, 0},
      {"OutputEndsBelowNewSize", lit8, 16, 9, RecordProblem::OutputShort, 13, 8},
      {"EmptyStreamWithANewSize", {}, 16, 1, RecordProblem::OutputShort, 0, 0},
  };
}

class MalformedDelta : public ::testing::TestWithParam<MalformedStream> {};

// Each stream runs through ApplyDelta directly, then inside an encoded record through CheckRecord,
// which must report the same problem.
TEST_P(MalformedDelta, StopsAtTheOpAtFaultWithoutWritingOutside) {
  const MalformedStream& c = GetParam();
  const Bytes source =
      c.sourceSize < 0 ? Bytes{} : PatternBytes(static_cast<std::size_t>(c.sourceSize), 3);
  // A target of new size + 100 near 2 GiB is not allocated: the check alone runs then.
  const bool hugeTarget = c.newSize > 64 * 1024 * 1024;
  // A huge row gets a target built for size 0 and a null target pointer.
  Images images =
      hugeTarget
          ? MakeImages(source, static_cast<std::int64_t>(source.size()) + kSourceImageMargin, 0)
          : WithSource(source, c.newSize);
  // newSize is set back to the row's value, since a huge row's images were built for 0.
  images.newSize = c.newSize;
  const ExactBuffer ops = MakeExact(c.stream);
  const SourceImage sourceImage{images.source.data(), images.source.size};
  const TargetImage target{hugeTarget ? nullptr : images.target.data(), c.newSize};
  const DeltaResult result = ApplyDelta(ops.data(), ops.size, sourceImage, target);

  EXPECT_EQ(result.problem, c.problem) << DescribeRecordProblem(result.problem);
  EXPECT_EQ(result.opOffset, c.opOffset);
  EXPECT_EQ(result.outputSize, c.writtenBefore);
  if (!hugeTarget) {
    // The op at fault wrote nothing: everything from its position on is untouched.
    const std::int32_t end = images.target.size;
    EXPECT_EQ(TargetBytes(images, c.writtenBefore, end),
              Bytes(static_cast<std::size_t>(end - c.writtenBefore), kUntouched));
  }

  // The same record inside a package fails its check at the same op.
  TestRecord record;
  record.target = "t";
  record.source = c.sourceSize < 0 ? "" : "s";
  record.sourceSize = c.sourceSize < 0 ? 0 : c.sourceSize;
  record.newSize = c.newSize;
  Bytes package = EncodeRecord(record);
  package.insert(package.end(), c.stream.begin(), c.stream.end());
  // The header's op stream length is set to the appended stream's size, so CheckRecord reads
  // exactly these ops.
  PutInt32LE(package, kOpStreamLengthOffset, static_cast<std::int32_t>(c.stream.size()));
  const ExactBuffer packageBuffer = MakeExact(package);
  const RecordCheck check = CheckRecord(packageBuffer.data(), packageBuffer.size, 0);
  EXPECT_EQ(check.problem, c.problem);
  // The record starts at package offset 0, so its op offset shifts only by the header size.
  EXPECT_EQ(check.packageOffset, kRecordHeaderSize + c.opOffset);
}

INSTANTIATE_TEST_SUITE_P(Streams, MalformedDelta, ::testing::ValuesIn(MalformedStreams()),
                         [](const ::testing::TestParamInfo<MalformedStream>& row) {
                           return std::string(row.param.name);
                         });

// Size fields fail before any op is read: newSize -1 first, then with newSize 0 a source size of
// -100.
TEST(CheckRecord, NegativeSizesFailBeforeTheOps) {
  TestRecord record;
  record.target = "t";
  record.newSize = -1;
  ExactBuffer buffer = MakeExact(EncodeRecord(record));
  EXPECT_EQ(CheckRecord(buffer.data(), buffer.size, 0).problem, RecordProblem::NegativeNewSize);

  record.newSize = 0;
  record.source = "s";
  record.sourceSize = -100;
  buffer = MakeExact(EncodeRecord(record));
  EXPECT_EQ(CheckRecord(buffer.data(), buffer.size, 0).problem, RecordProblem::NegativeSourceSize);
}

}  // namespace
