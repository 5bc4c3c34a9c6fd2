// The record table: which offsets the scan lists, and how a record's header reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/package_check.h"
#include "package/package_format.h"
#include "tests/package/exact_buffer.h"
#include "tests/support/package_builder.h"

namespace {

TestRecord LiteralRecord(const std::string& target, std::int32_t literalSize) {
  TestRecord record;
  record.target = target;
  record.newSize = literalSize;
  record.ops = {Literal(PatternBytes(static_cast<std::size_t>(literalSize), 7))};
  return record;
}

RecordTable Scan(const Bytes& package) {
  const ExactBuffer buffer = MakeExact(package);
  RecordTable table;
  // Slots past the count are not the scan's to fill; poison them so a test sees
  // what it stored and nothing else.
  for (std::int32_t& slot : table.offsets) {
    slot = -7;
  }
  table.count = -7;
  ScanPackage(buffer.data(), buffer.size, &table);
  return table;
}

struct ScanCase {
  const char* name;
  std::vector<std::int32_t> literalSizes;  // one record each, with one literal op of that size
  std::int32_t expectedCount;
};

void PrintTo(const ScanCase& row, std::ostream* out) {
  *out << row.name;
}

class ScanCount : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanCount, ListsRecordsInPackageOrder) {
  const ScanCase& c = GetParam();
  std::vector<TestRecord> records;
  for (std::size_t i = 0; i < c.literalSizes.size(); ++i) {
    records.push_back(LiteralRecord("file" + std::to_string(i), c.literalSizes[i]));
  }
  const Bytes package = EncodePackage(records);
  const RecordTable table = Scan(package);

  ASSERT_EQ(table.count, c.expectedCount);
  EXPECT_EQ(table.offsets[0], 0);
  std::int32_t offset = 0;
  for (std::int32_t row = 0; row < table.count; ++row) {
    EXPECT_EQ(table.offsets[row], offset) << "row " << row;
    offset += kRecordHeaderSize + kOpHeadSize + c.literalSizes[static_cast<std::size_t>(row)];
  }
  // The scan stores each next offset before comparing it: after the last record of a
  // package it is the package's end.
  if (table.count > 0 && table.count < kMaxRecords) {
    EXPECT_EQ(table.offsets[table.count], static_cast<std::int32_t>(package.size()));
  }
}

std::vector<std::int32_t> Repeat(std::size_t n, std::int32_t size) {
  return std::vector<std::int32_t>(n, size);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, ScanCount,
    ::testing::Values(ScanCase{"Empty", {}, 0}, ScanCase{"OneRecord", {16}, 1},
                      // Streams of 5 + odd counts put every later record at an odd offset.
                      ScanCase{"OddOffsets", {0, 3, 1, 250, 7}, 5},
                      ScanCase{"Exactly100", Repeat(100, 8), 100},
                      ScanCase{"OneHundredFifty", Repeat(150, 3), 100}),
    [](const ::testing::TestParamInfo<ScanCase>& row) { return std::string(row.param.name); });

TEST(ScanPackage, SizeZeroOrNegativeYieldsAnEmptyTable) {
  // The bytes would make a record; only the size decides.
  const ExactBuffer buffer = MakeExact(EncodePackage({LiteralRecord("a", 8)}));
  for (std::int32_t size : {0, -1, INT32_MIN}) {
    RecordTable table;
    table.count = 55;
    table.offsets[0] = 55;
    ScanPackage(buffer.data(), size, &table);
    EXPECT_EQ(table.count, 0) << size;
    EXPECT_EQ(table.offsets[0], 0) << size;
  }
}

TEST(ScanPackage, OpStreamLengthZeroPutsTheNextRecordRightAfterTheHeader) {
  TestRecord empty;
  empty.target = "empty";
  const Bytes package = EncodePackage({empty, LiteralRecord("b", 8), empty});
  const RecordTable table = Scan(package);
  ASSERT_EQ(table.count, 3);
  EXPECT_EQ(table.offsets[1], kRecordHeaderSize);
  EXPECT_EQ(table.offsets[2], 2 * kRecordHeaderSize + kOpHeadSize + 8);
}

TEST(ScanPackage, FieldsAtOddOffsetsReadWhole) {
  // The first record ends at 6,625 (0x19E1), as in the shipped package; every number
  // of the second record then straddles alignment boundaries.
  TestRecord first = LiteralRecord("first", 6625 - kRecordHeaderSize - kOpHeadSize);
  TestRecord second;
  second.target = "second.dll";
  second.source = "second.old";
  second.newSize = 24;
  second.newTime = static_cast<std::int32_t>(0x8F1E2D3C);  // negative: every byte matters
  second.sourceSize = 0x00A1B2C3;
  second.sourceTime = 0x32A4B5C6;
  second.ops = {Literal(PatternBytes(8, 1)), Copy(8), Literal(PatternBytes(11, 2))};
  const Bytes package = EncodePackage({first, second});
  const ExactBuffer buffer = MakeExact(package);

  RecordTable table;
  ScanPackage(buffer.data(), buffer.size, &table);
  ASSERT_EQ(table.count, 2);
  ASSERT_EQ(table.offsets[1], 6625);

  RecordHeader header;
  ASSERT_TRUE(ReadRecordHeader(buffer.data(), buffer.size, table.offsets[1], &header));
  EXPECT_STREQ(header.targetName, "second.dll");
  EXPECT_STREQ(header.sourceName, "second.old");
  EXPECT_EQ(header.newSize, 24);
  EXPECT_EQ(header.newTime, static_cast<std::int32_t>(0x8F1E2D3C));
  EXPECT_EQ(header.sourceSize, 0x00A1B2C3);
  EXPECT_EQ(header.sourceTime, 0x32A4B5C6);
  EXPECT_EQ(header.opStreamLength, 5 + 8 + 5 + 5 + 11);
  EXPECT_TRUE(HasSource(header));
}

TEST(ReadInt32LE, ReadsLittleEndianSignedAtAnyAddress) {
  const std::uint8_t bytes[] = {0xAA, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x80};
  EXPECT_EQ(ReadInt32LE(bytes + 1), 0x12345678);
  EXPECT_EQ(ReadInt32LE(bytes + 5), -1);
  EXPECT_EQ(ReadInt32LE(bytes + 6), static_cast<std::int32_t>(0x80FFFFFF));
}

// ---- names and the fields that are never read ---------------------------------

Bytes RecordWithNameFields(const Bytes& targetField, const Bytes& sourceField) {
  TestRecord record = LiteralRecord("x", 8);
  Bytes bytes = EncodeRecord(record);
  std::copy(targetField.begin(), targetField.end(), bytes.begin() + kTargetNameOffset);
  std::copy(sourceField.begin(), sourceField.end(), bytes.begin() + kSourceNameOffset);
  return bytes;
}

TEST(RecordHeader, A255ByteNameEndingAtTheFieldsLastByteReadsWhole) {
  Bytes field(kNameFieldSize, 'n');
  field[kNameFieldSize - 1] = 0;
  const ExactBuffer buffer = MakeExact(RecordWithNameFields(field, field));
  RecordHeader header;
  ASSERT_TRUE(ReadRecordHeader(buffer.data(), buffer.size, 0, &header));
  EXPECT_EQ(std::string(header.targetName), std::string(255, 'n'));
  EXPECT_EQ(std::string(header.sourceName), std::string(255, 'n'));
  EXPECT_TRUE(header.targetNameTerminated);
  EXPECT_TRUE(header.sourceNameTerminated);
  EXPECT_EQ(CheckRecord(buffer.data(), buffer.size, 0).problem, RecordProblem::None);
}

TEST(RecordHeader, BytesAfterTheNulAreNotPartOfTheName) {
  Bytes target(kNameFieldSize, 'Z');
  const std::string name = "a.txt";
  std::copy(name.begin(), name.end(), target.begin());
  target[name.size()] = 0;
  Bytes source(kNameFieldSize, 'Q');
  source[0] = 0;  // empty name, garbage after it: no source
  const ExactBuffer buffer = MakeExact(RecordWithNameFields(target, source));
  RecordHeader header;
  ASSERT_TRUE(ReadRecordHeader(buffer.data(), buffer.size, 0, &header));
  EXPECT_STREQ(header.targetName, "a.txt");
  EXPECT_STREQ(header.sourceName, "");
  EXPECT_FALSE(HasSource(header));
  EXPECT_EQ(CheckRecord(buffer.data(), buffer.size, 0).problem, RecordProblem::None);
}

TEST(RecordHeader, MarkerAndAlignmentBytesAreIgnored) {
  TestRecord plain = LiteralRecord("same", 8);
  TestRecord odd = plain;
  odd.marker = std::string("\xFF\x00", 2);
  Bytes oddBytes = EncodeRecord(odd);
  oddBytes[258] = 0xC3;
  oddBytes[259] = 0x5A;
  const Bytes package = [&] {
    Bytes bytes = oddBytes;
    const Bytes second = EncodeRecord(plain);
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
  }();
  const ExactBuffer buffer = MakeExact(package);
  RecordTable table;
  ScanPackage(buffer.data(), buffer.size, &table);
  ASSERT_EQ(table.count, 2);

  RecordHeader a;
  RecordHeader b;
  ASSERT_TRUE(ReadRecordHeader(buffer.data(), buffer.size, table.offsets[0], &a));
  ASSERT_TRUE(ReadRecordHeader(buffer.data(), buffer.size, table.offsets[1], &b));
  EXPECT_STREQ(a.targetName, b.targetName);
  EXPECT_EQ(a.newSize, b.newSize);
  EXPECT_EQ(a.opStreamLength, b.opStreamLength);
  EXPECT_EQ(CheckRecord(buffer.data(), buffer.size, table.offsets[0]).problem, RecordProblem::None);
}

TEST(RecordHeader, EmptySourceNameWithSizeAndTimeHasNoSource) {
  TestRecord record;
  record.target = "new.bin";
  record.newSize = 100000;
  record.sourceSize = 5000;  // would widen the source image if it counted
  record.sourceTime = 123456789;
  record.ops = {Copy(100000)};  // reads the whole 100000-byte image, and no more
  const ExactBuffer buffer = MakeExact(EncodeRecord(record));
  RecordHeader header;
  ASSERT_TRUE(ReadRecordHeader(buffer.data(), buffer.size, 0, &header));
  EXPECT_FALSE(HasSource(header));
  EXPECT_EQ(SourceImageCapacity(header), kSourceImageMargin);
  EXPECT_EQ(CheckRecord(buffer.data(), buffer.size, 0).problem, RecordProblem::None);

  // One byte more would read past the image that a record without a source has.
  record.newSize = 100001;
  record.ops = {Copy(100001)};
  const ExactBuffer longer = MakeExact(EncodeRecord(record));
  EXPECT_EQ(CheckRecord(longer.data(), longer.size, 0).problem,
            RecordProblem::CopyPastSourceCapacity);
}

}  // namespace
