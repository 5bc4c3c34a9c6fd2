// Malformed packages: the scan stays inside the package, and the check names the
// record's problem and where it lies, before anything touches a disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/package_check.h"
#include "package/package_format.h"
#include "tests/package/exact_buffer.h"
#include "tests/support/package_builder.h"

namespace {

// The 16 literal bytes exceed newSize 13 and the check still accepts the record. Only output below
// newSize is a problem, as the shortOutput case shows by raising newSize to 17.
TestRecord Good(const std::string& name) {
  TestRecord record;
  record.target = name;
  record.newSize = 13;
  record.ops = {Literal(PatternBytes(16, 3))};
  return record;
}

// This is the encoded size of one Good record. Expected offsets of later records are multiples of
// it.
const std::int32_t kGoodSize = kRecordHeaderSize + kOpHeadSize + 16;

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The header then carries the given op stream length instead of the one the ops fill, which gives
// records whose stated extent is wrong.
TestRecord WithLength(TestRecord record, std::int32_t length) {
  record.overrideLength = true;
  record.opStreamLength = length;
  return record;
}

// kNameFieldSize bytes from fieldOffset are overwritten with a non-zero fill, so the name field
// has no NUL anywhere.
Bytes WithField(TestRecord record, std::int32_t fieldOffset, std::uint8_t fill) {
  Bytes bytes = EncodeRecord(record);
  std::fill(bytes.begin() + fieldOffset, bytes.begin() + fieldOffset + kNameFieldSize, fill);
  return bytes;
}

struct MalformedCase {
  std::string name;
  Bytes package;
  // The scan still lists a record it cannot check, so a bad record counts as a row. Rows after it
  // are listed only if its stated extent can be followed.
  std::int32_t expectedCount;  // rows the scan lists
  std::int32_t row;            // the malformed record's row
  RecordProblem problem;
  std::int64_t problemOffset;  // from the package's start
};

// gtest prints a failing parameter through this, showing the case name rather than the package
// bytes.
void PrintTo(const MalformedCase& row, std::ostream* out) {
  *out << row.name;
}

std::vector<MalformedCase> MalformedCases() {
  const Bytes good = EncodeRecord(Good("good"));
  TestRecord negativeLiteral = Good("neg");
  // The second op has a literal count of -8. Its problem offset is the header, the first op head
  // and 8 literal bytes, which is where that op begins.
  negativeLiteral.ops = {Literal(PatternBytes(8, 1)), TestOp{0, -8, {}}};
  TestRecord shortOutput = Good("short");
  // At 17, newSize is one byte more than the 16 literal bytes the ops produce.
  shortOutput.newSize = 17;
  // Records with a negative or overflowing length stop the scan, so the good record after them is
  // not listed and the count is 2. Name faults keep a usable length, so the scan reaches the third
  // record.
  return {
      {"HeaderPastTheEnd", Bytes(100, 0x41), 1, 0, RecordProblem::HeaderPastEnd, 0},
      {"TrailingBytesTooShortForAHeader", Join({good, Bytes(kRecordHeaderSize - 1, 0xFF)}), 2, 1,
       RecordProblem::HeaderPastEnd, kGoodSize},
      {"NegativeOpStreamLength", Join({good, EncodeRecord(WithLength(Good("m"), -1)), good}), 2, 1,
       RecordProblem::NegativeOpStreamLength, kGoodSize + kOpStreamLengthOffset},
      // -536 would make the next record start where this one does.
      {"OpStreamLengthMinusHeader",
       Join({good, EncodeRecord(WithLength(Good("m"), -kRecordHeaderSize)), good}), 2, 1,
       RecordProblem::NegativeOpStreamLength, kGoodSize + kOpStreamLengthOffset},
      {"MostNegativeOpStreamLength",
       Join({good, EncodeRecord(WithLength(Good("m"), INT32_MIN)), good}), 2, 1,
       RecordProblem::NegativeOpStreamLength, kGoodSize + kOpStreamLengthOffset},
      {"OpStreamOneBytePastTheEnd",
       Join({good, EncodeRecord(WithLength(Good("m"), kOpHeadSize + 17))}), 2, 1,
       RecordProblem::OpStreamPastEnd, kGoodSize + kOpStreamLengthOffset},
      // In 32 bits the next offset would wrap to a negative one.
      {"OpStreamLengthThatWouldWrap",
       Join({good, EncodeRecord(WithLength(Good("m"), INT32_MAX)), good}), 2, 1,
       RecordProblem::OpStreamPastEnd, kGoodSize + kOpStreamLengthOffset},
      {"TargetNameWithoutNul", Join({good, WithField(Good("m"), kTargetNameOffset, 'x'), good}), 3,
       1, RecordProblem::TargetNameUnterminated, kGoodSize + kTargetNameOffset},
      {"SourceNameWithoutNul", Join({good, WithField(Good("m"), kSourceNameOffset, 'y'), good}), 3,
       1, RecordProblem::SourceNameUnterminated, kGoodSize + kSourceNameOffset},
      {"NegativeLiteralCount", Join({good, EncodeRecord(negativeLiteral), good}), 3, 1,
       RecordProblem::NegativeLiteralCount, kGoodSize + kRecordHeaderSize + kOpHeadSize + 8},
      // The check reports where the ops ran out: the end of the stream.
      {"OutputBelowNewSize", Join({EncodeRecord(shortOutput), good}), 2, 0,
       RecordProblem::OutputShort, kRecordHeaderSize + kOpHeadSize + 16},
  };
}

class MalformedPackage : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedPackage, ScanStaysInsideAndCheckNamesTheProblem) {
  const MalformedCase& c = GetParam();
  const ExactBuffer buffer = MakeExact(c.package);

  RecordTable table;
  ScanPackage(buffer.data(), buffer.size, &table);
  ASSERT_EQ(table.count, c.expectedCount);

  // The row's offset comes from the scan, so the check is exercised on exactly the positions the
  // scan hands out.
  const RecordCheck check = CheckRecord(buffer.data(), buffer.size, table.offsets[c.row]);
  EXPECT_EQ(check.problem, c.problem) << DescribeRecordProblem(check.problem);
  EXPECT_EQ(check.packageOffset, c.problemOffset);
  // Every other listed record is well formed: one bad record does not spoil the rest.
  for (std::int32_t row = 0; row < table.count; ++row) {
    // The skipped row is the malformed one, whose problem was checked above.
    if (row != c.row) {
      EXPECT_EQ(CheckRecord(buffer.data(), buffer.size, table.offsets[row]).problem,
                RecordProblem::None)
          << "row " << row;
    }
  }
  // A malformed record never reads as a header that could be restored from.
  RecordHeader header;
  // Only header-past-end rows are read back here, since those are the cases where the header
  // itself does not fit.
  if (c.problem == RecordProblem::HeaderPastEnd) {
    EXPECT_FALSE(ReadRecordHeader(buffer.data(), buffer.size, table.offsets[c.row], &header));
  }
}

INSTANTIATE_TEST_SUITE_P(Packages, MalformedPackage, ::testing::ValuesIn(MalformedCases()),
                         [](const ::testing::TestParamInfo<MalformedCase>& row) {
                           return row.param.name;
                         });

// The offsets cover negative values, one byte too late for a full header, exactly the end, and
// INT32_MAX. Each must be refused as past the end.
TEST(CheckRecord, OffsetsOutsideThePackageAreHeaderPastEnd) {
  const ExactBuffer buffer = MakeExact(EncodeRecord(Good("a")));
  for (std::int32_t offset :
       {-1, INT32_MIN, buffer.size - kRecordHeaderSize + 1, buffer.size, INT32_MAX}) {
    const RecordCheck check = CheckRecord(buffer.data(), buffer.size, offset);
    EXPECT_EQ(check.problem, RecordProblem::HeaderPastEnd) << offset;
  }
}

// The loop relies on None being the first enumerator and OutputShort the last. A problem added
// after OutputShort is not covered until this bound moves.
TEST(CheckRecord, EveryProblemHasAReadableReason) {
  for (int p = static_cast<int>(RecordProblem::None);
       p <= static_cast<int>(RecordProblem::OutputShort); ++p) {
    const std::string text = DescribeRecordProblem(static_cast<RecordProblem>(p));
    EXPECT_FALSE(text.empty()) << p;
    EXPECT_NE(text, "unknown problem") << p;
  }
}

// ---- the whole package ---------------------------------------------------------

struct Visit {
  std::int32_t index;
  std::int64_t offset;
  RecordProblem problem;
};

// The context is the vector given beside Collect in the callback pair, and each visited record
// appends its index, offset and problem.
void Collect(void* context, std::int32_t index, std::int64_t offset, const RecordCheck& check) {
  static_cast<std::vector<Visit>*>(context)->push_back({index, offset, check.problem});
}

// The unterminated name leaves the length field valid, so the walk goes on. Records sit at 0,
// kGoodSize and 2 * kGoodSize, and only one is counted malformed.
TEST(CheckPackage, ReportsEveryRecordAndGoesOnPastOneWithAKnownExtent) {
  const Bytes unterminated = WithField(Good("m"), kTargetNameOffset, 'x');
  const ExactBuffer buffer =
      MakeExact(Join({EncodeRecord(Good("a")), unterminated, EncodeRecord(Good("b"))}));
  std::vector<Visit> visits;
  std::int32_t count = -1;
  const std::int32_t malformed =
      CheckPackage(buffer.data(), buffer.size, {Collect, &visits}, &count);
  EXPECT_EQ(malformed, 1);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(visits.size(), 3u);
  EXPECT_EQ(visits[0].offset, 0);
  EXPECT_EQ(visits[1].offset, kGoodSize);
  EXPECT_EQ(visits[1].problem, RecordProblem::TargetNameUnterminated);
  EXPECT_EQ(visits[2].offset, 2 * kGoodSize);
  EXPECT_EQ(visits[2].problem, RecordProblem::None);
}

// A length of -3 gives no usable end, so the walk stops after reporting that record and never
// visits "b".
TEST(CheckPackage, StopsAfterARecordWhoseExtentIsUnknown) {
  const ExactBuffer buffer = MakeExact(Join(
      {EncodeRecord(Good("a")), EncodeRecord(WithLength(Good("m"), -3)), EncodeRecord(Good("b"))}));
  std::vector<Visit> visits;
  std::int32_t count = -1;
  EXPECT_EQ(CheckPackage(buffer.data(), buffer.size, {Collect, &visits}, &count), 1);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[1].problem, RecordProblem::NegativeOpStreamLength);
}

TEST(CheckPackage, WalksPastTheHundredthRecord) {
  std::vector<TestRecord> records(120, Good("r"));
  // The 17-byte stream holds one op head and 16 literal bytes. One byte remains, too little for
  // another op head, hence OpHeadPastEnd. Later records start one byte off, so more than one may
  // be malformed.
  records[110] = WithLength(Good("late"), kOpHeadSize + 16 + 1);  // swallows one byte of 111
  const ExactBuffer buffer = MakeExact(EncodePackage(records));
  std::vector<Visit> visits;
  std::int32_t count = 0;
  const std::int32_t malformed =
      CheckPackage(buffer.data(), buffer.size, {Collect, &visits}, &count);
  EXPECT_GE(malformed, 1);
  ASSERT_GT(visits.size(), 111u);
  EXPECT_EQ(visits[109].problem, RecordProblem::None);
  EXPECT_EQ(visits[110].problem, RecordProblem::OpHeadPastEnd);

  RecordTable table;
  ScanPackage(buffer.data(), buffer.size, &table);
  // The scan's table stops at 100 rows, while CheckPackage goes on to record 111 and beyond.
  EXPECT_EQ(table.count, 100);  // the scan itself never looks that far
}

// A null pointer with size 0 counts as an empty package: count is set to 0 and the callback never
// runs.
TEST(CheckPackage, EmptyPackageHasNoRecords) {
  std::vector<Visit> visits;
  std::int32_t count = -1;
  EXPECT_EQ(CheckPackage(nullptr, 0, {Collect, &visits}, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(visits.empty());
}

}  // namespace
