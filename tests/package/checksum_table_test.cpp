// The checksum table: what it reads back, every damage it refuses, and whether it
// belongs to a package (a cut package and another package's table do not).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/checksum_table.h"
#include "package/package_format.h"
#include "tests/package/exact_buffer.h"
#include "tests/support/package_builder.h"

namespace {

// Every new file in ThreeRecords gets this time, and each old file is ten seconds older; the new
// record has no old file and takes 0.
constexpr std::int32_t kTime = 1100000000;

// A package and the rows EncodeChecksums reads beside it, where rows[i] goes with the package's
// record i.
struct Product {
  Bytes package;
  std::vector<SumRow> rows;
};

// Three records: rebuilt in place, renamed, and new.
Product ThreeRecords() {
  const Bytes a = PatternBytes(5000, 1);
  Bytes aNew = a;
  // Changing one byte makes the record that is rebuilt in place differ from its source at offset
  // 100 only.
  aNew[100] ^= 0x5A;
  const Bytes b = PatternBytes(300, 2);
  const Bytes bNew = PatternBytes(320, 3);
  const Bytes c = PatternBytes(64, 4);
  Product product;
  // The three records are a.dll rebuilt from itself, b_ja.dat made from b.dat with other bytes of
  // another length, and c.txt, which has no source name, bytes or time.
  product.package = EncodePackage({BlockRecord("a.dll", aNew, kTime, "a.dll", a, kTime - 10),
                                   BlockRecord("b_ja.dat", bNew, kTime, "b.dat", b, kTime - 10),
                                   BlockRecord("c.txt", c, kTime, "", {}, 0)});
  // Each row is {has source, source bytes, target bytes}. c has no source, which is why its source
  // CRC reads back as 0 below.
  product.rows = {{true, a, aNew}, {true, b, bNew}, {false, {}, c}};
  return product;
}

RecordTable ScanOf(const Bytes& package) {
  RecordTable records;
  ScanPackage(package.data(), static_cast<std::int32_t>(package.size()), &records);
  return records;
}

// Copies the bytes into a heap buffer of exactly their length, so a read one byte past the table's
// end is reported by AddressSanitizer instead of landing in a vector's spare capacity.
TableProblem Read(const Bytes& bytes, ChecksumTable* table) {
  const ExactBuffer exact = MakeExact(bytes);
  return ReadChecksumTable(exact.data(), exact.size, table);
}

TEST(Crc32, IsZlibsCrc32InPiecesOrWhole) {
  const std::string check = "123456789";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());
  // This is the expected CRC-32 of the nine ASCII digits.
  EXPECT_EQ(Crc32(0, bytes, 9), 0xCBF43926u);
  // Seeding a CRC with the CRC of the first four bytes and going on over the last five gives the
  // CRC of all nine.
  EXPECT_EQ(Crc32(Crc32(0, bytes, 4), bytes + 4, 5), 0xCBF43926u);
  // Crc32Combine joins two CRCs that were each computed from 0, given the second part's length
  // (5).
  EXPECT_EQ(Crc32Combine(Crc32(0, bytes, 4), Crc32(0, bytes + 4, 5), 5), 0xCBF43926u);
  // Zero bytes leave the seed as it is, so an empty input has CRC 0.
  EXPECT_EQ(Crc32(0, bytes, 0), 0u);
}

TEST(ChecksumTable, ReadsBackWhatWasWrittenAndBindsToItsPackage) {
  const Product product = ThreeRecords();
  const Bytes bytes = EncodeChecksums(product.package, product.rows);
  // A 24-byte head plus one 8-byte row for each record (a 4-byte source CRC and a 4-byte target
  // CRC) gives 24 + 24 = 48 bytes.
  ASSERT_EQ(bytes.size(), 24u + 8u * 3u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "USUM");
  ChecksumTable table{};
  ASSERT_EQ(Read(bytes, &table), TableProblem::None);
  EXPECT_EQ(table.count, 3);
  EXPECT_EQ(table.packageSize, static_cast<std::int32_t>(product.package.size()));
  EXPECT_EQ(table.sourceCrc[0], Crc32(0, product.rows[0].source.data(), 5000));
  EXPECT_EQ(table.targetCrc[1], Crc32(0, product.rows[1].target.data(), 320));
  EXPECT_EQ(table.sourceCrc[2], 0u);
  // Binding checks that the table belongs to the package it was encoded from, using the package
  // bytes, their size and the record table a scan of them gives.
  EXPECT_EQ(
      BindChecksumTable(table, product.package.data(),
                        static_cast<std::int32_t>(product.package.size()), ScanOf(product.package)),
      TableProblem::None);
}

TEST(ChecksumTable, EveryCutAndEveryFlippedByteIsRefused) {
  const Product product = ThreeRecords();
  const Bytes bytes = EncodeChecksums(product.package, product.rows);
  ChecksumTable table{};
  // Every proper prefix, from empty up to one byte short, must be refused.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_NE(
        Read(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)), &table),
        TableProblem::None)
        << length;
  }
  // One byte too many is named as trailing bytes, not reported as damage.
  Bytes longer = bytes;
  longer.push_back(0);
  EXPECT_EQ(Read(longer, &table), TableProblem::TrailingBytes);
  // Flipping the low bit of each byte in turn must always be caught, so every byte of the table is
  // guarded by some check.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    Bytes flipped = bytes;
    flipped[at] ^= 0x01;
    EXPECT_NE(Read(flipped, &table), TableProblem::None) << at;
  }
}

TEST(ChecksumTable, ShapeProblemsAreNamed) {
  const Product product = ThreeRecords();
  const Bytes good = EncodeChecksums(product.package, product.rows);
  // The fields are little-endian int32s: magic at 0, version at 4, record count at 8 and package
  // size at 12.
  struct Case {
    const char* name;
    std::size_t at;
    std::int32_t value;
    TableProblem problem;
  } const cases[] = {
      {"magic", 0, 0x4D555355 + 1, TableProblem::WrongMagic},
      {"version", 4, 3, TableProblem::UnknownVersion},
      {"negative count", 8, -1, TableProblem::BadCount},
      {"count over 100", 8, 101, TableProblem::BadCount},
      {"count of two", 8, 2, TableProblem::TrailingBytes},
      {"count of four", 8, 4, TableProblem::Truncated},
      {"package size", 12, 7, TableProblem::Damaged},
  };
  // The count cases are read against the table's real length. A count of 2 leaves one 8-byte row
  // too many (TrailingBytes), and a count of 4 wants a row that is absent (Truncated). A count
  // over 100 is refused before the length is compared. A package size of 7 breaks no shape rule,
  // so it is reported as damage.
  for (const Case& c : cases) {
    Bytes bytes = good;
    // Each case starts again from the good table, so only one field differs from it.
    PutInt32LE(bytes, c.at, c.value);
    ChecksumTable table{};
    EXPECT_EQ(Read(bytes, &table), c.problem) << c.name;
  }
}

TEST(ChecksumTable, ACutPackageOrAnotherPackageDoesNotBind) {
  const Product product = ThreeRecords();
  ChecksumTable table{};
  ASSERT_EQ(Read(EncodeChecksums(product.package, product.rows), &table), TableProblem::None);

  // Cut at the last record's boundary: still a well-formed package of two records.
  const RecordTable whole = ScanOf(product.package);
  // offsets[2] is where the third record starts. The cut keeps the first two records whole, so the
  // scan still succeeds and only the size gives it away.
  const Bytes cut(product.package.begin(), product.package.begin() + whole.offsets[2]);
  EXPECT_EQ(
      BindChecksumTable(table, cut.data(), static_cast<std::int32_t>(cut.size()), ScanOf(cut)),
      TableProblem::OtherPackageSize);

  // The same size, other bytes.
  Bytes other = product.package;
  // The last byte is flipped, so the size matches and only the package's contents tell the two
  // apart.
  other[other.size() - 1] ^= 0xFF;
  EXPECT_EQ(BindChecksumTable(table, other.data(), static_cast<std::int32_t>(other.size()),
                              ScanOf(other)),
            TableProblem::OtherPackage);

  // A table that claims fewer records than the package lists.
  std::vector<SumRow> twoRows(product.rows.begin(), product.rows.begin() + 2);
  // This table is encoded from the right package but with two rows, so it reads back well-formed
  // with a count of 2 against a package of three records.
  ChecksumTable shortTable{};
  ASSERT_EQ(Read(EncodeChecksums(product.package, twoRows), &shortTable), TableProblem::None);
  EXPECT_EQ(
      BindChecksumTable(shortTable, product.package.data(),
                        static_cast<std::int32_t>(product.package.size()), ScanOf(product.package)),
      TableProblem::OtherRecordCount);
}

// A package with an extended package beside it gets a version 2 table: the fixed rows,
// then one row for each extended record, bound to both packages.
TEST(ChecksumTable, Version2CoversTheExtendedPackageBesideThePackage) {
  const Product product = ThreeRecords();
  ChecksumTable table{};
  ASSERT_EQ(Read(EncodeChecksums(product.package, product.rows), &table), TableProblem::None);
  const Bytes extended = PatternBytes(700, 9);
  const Bytes otherExtended = PatternBytes(700, 10);
  // A read version 1 table is turned into version 2 by hand. It gets two extended rows, and the
  // first has no source, which a source CRC of 0 marks.
  table.version = kChecksumVersionExtended;
  table.extendedCount = 2;
  table.extendedSize = 700;
  table.extendedCrc = Crc32(0, extended.data(), 700);
  table.extendedSourceCrc = {0x11111111, 0};
  table.extendedTargetCrc = {0x22222222, 0x33333333};
  // The buffer is sized by ChecksumTableByteCount, so the writer fills it exactly.
  Bytes bytes(static_cast<std::size_t>(ChecksumTableByteCount(table)));
  WriteChecksumTable(table, bytes.data());
  // 32 head bytes, five 8-byte rows (three fixed and two extended) and four bytes more.
  EXPECT_EQ(bytes.size(), 32u + 8u * 5u + 4u);

  ChecksumTable read{};
  ASSERT_EQ(Read(bytes, &read), TableProblem::None);
  EXPECT_EQ(read.version, 2);
  EXPECT_EQ(read.count, 3);
  EXPECT_EQ(read.targetCrc[0], table.targetCrc[0]);
  EXPECT_EQ(read.extendedSourceCrc, table.extendedSourceCrc);
  EXPECT_EQ(read.extendedTargetCrc, table.extendedTargetCrc);
  struct Case {
    const char* name;
    const Bytes* extended;
    std::int32_t count;
    TableProblem problem;
  } const cases[] = {
      {"its own", &extended, 2, TableProblem::None},
      {"none beside it", nullptr, 0, TableProblem::ExtendedMissing},
      {"another", &otherExtended, 2, TableProblem::OtherExtendedPackage},
      {"another record count", &extended, 3, TableProblem::OtherExtendedPackage},
  };
  // BindExtendedChecksums takes the extended package's bytes, its size and its record count. A
  // null pointer with size 0 means no extended package lies beside the package.
  for (const Case& c : cases) {
    EXPECT_EQ(BindExtendedChecksums(read, c.extended ? c.extended->data() : nullptr,
                                    c.extended ? 700 : 0, c.count),
              c.problem)
        << c.name;
  }
  // A version 1 table covers no extended package: one beside its package is refused.
  ChecksumTable v1{};
  ASSERT_EQ(Read(EncodeChecksums(product.package, product.rows), &v1), TableProblem::None);
  // A version 1 table beside an extended package is refused, because nothing in it vouches for
  // those bytes.
  EXPECT_EQ(BindExtendedChecksums(v1, extended.data(), 700, 2), TableProblem::ExtendedNotCovered);
  // With no extended package beside it, a version 1 table binds as before.
  EXPECT_EQ(BindExtendedChecksums(v1, nullptr, 0, 0), TableProblem::None);
  // Its shape is checked as version 1's: a cut table and a count past the limit.
  EXPECT_EQ(Read(Bytes(bytes.begin(), bytes.end() - 1), &read), TableProblem::Truncated);
  Bytes tooMany = bytes;
  // The extended record count sits at byte 20 of a version 2 table, and one past
  // kChecksumExtendedLimit is refused like a fixed count over its limit.
  PutInt32LE(tooMany, 20, kChecksumExtendedLimit + 1);
  EXPECT_EQ(Read(tooMany, &read), TableProblem::BadCount);
}

}  // namespace
