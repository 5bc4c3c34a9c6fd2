#include "package/checksum_table.h"

#include <zlib.h>

#include <cstring>

namespace {

const std::uint8_t kMagic[4] = {'U', 'S', 'U', 'M'};
// zlib takes lengths as unsigned int: longer runs go in pieces of this many bytes.
constexpr std::int64_t kCrcPiece = std::int64_t{1} << 30;

void PutUint32LE(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
  out[2] = static_cast<std::uint8_t>(value >> 16);
  out[3] = static_cast<std::uint8_t>(value >> 24);
}

std::uint32_t ReadUint32LE(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(ReadInt32LE(bytes));
}

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* bytes, std::int64_t size) {
  uLong value = crc;
  while (size > 0) {
    const std::int64_t piece = size < kCrcPiece ? size : kCrcPiece;
    value = crc32(value, bytes, static_cast<uInt>(piece));
    bytes += piece;
    size -= piece;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::int64_t secondLength) {
  return static_cast<std::uint32_t>(
      crc32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

std::int32_t ChecksumTableSize(std::int32_t count) {
  return kChecksumHeaderSize + kChecksumRowSize * count + 4;
}

TableProblem ReadChecksumTable(const std::uint8_t* bytes, std::int32_t size, ChecksumTable* table) {
  if (size < kChecksumHeaderSize + 4) {
    return TableProblem::Truncated;
  }
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
    return TableProblem::WrongMagic;
  }
  if (ReadInt32LE(bytes + 4) != kChecksumVersion) {
    return TableProblem::UnknownVersion;
  }
  const std::int32_t count = ReadInt32LE(bytes + 8);
  if (count < 0 || count > kMaxRecords) {
    return TableProblem::BadCount;
  }
  const std::int32_t expected = ChecksumTableSize(count);
  if (size < expected) {
    return TableProblem::Truncated;
  }
  if (size > expected) {
    return TableProblem::TrailingBytes;
  }
  const std::int32_t body = expected - 4;
  if (Crc32(0, bytes, body) != ReadUint32LE(bytes + body)) {
    return TableProblem::Damaged;
  }
  table->count = count;
  table->packageSize = ReadInt32LE(bytes + 12);
  table->packageCrc = ReadUint32LE(bytes + 16);
  for (std::int32_t r = 0; r < count; ++r) {
    const std::uint8_t* row = bytes + kChecksumHeaderSize + kChecksumRowSize * r;
    table->sourceCrc[r] = ReadUint32LE(row);
    table->targetCrc[r] = ReadUint32LE(row + 4);
  }
  return TableProblem::None;
}

TableProblem BindChecksumTable(const ChecksumTable& table, const std::uint8_t* package,
                               std::int32_t packageSize, const RecordTable& records) {
  // Size first: a package cut at a record boundary is well formed, and only its size
  // (and its CRC-32) tell it from the whole one.
  if (table.packageSize != packageSize) {
    return TableProblem::OtherPackageSize;
  }
  if (Crc32(0, package, packageSize) != table.packageCrc) {
    return TableProblem::OtherPackage;
  }
  if (table.count != records.count) {
    return TableProblem::OtherRecordCount;
  }
  return TableProblem::None;
}

void WriteChecksumTable(const ChecksumTable& table, std::uint8_t* out) {
  std::memcpy(out, kMagic, sizeof kMagic);
  PutUint32LE(out + 4, kChecksumVersion);
  PutUint32LE(out + 8, static_cast<std::uint32_t>(table.count));
  PutUint32LE(out + 12, static_cast<std::uint32_t>(table.packageSize));
  PutUint32LE(out + 16, table.packageCrc);
  for (std::int32_t r = 0; r < table.count; ++r) {
    std::uint8_t* row = out + kChecksumHeaderSize + kChecksumRowSize * r;
    PutUint32LE(row, table.sourceCrc[r]);
    PutUint32LE(row + 4, table.targetCrc[r]);
  }
  const std::int32_t body = ChecksumTableSize(table.count) - 4;
  PutUint32LE(out + body, Crc32(0, out, body));
}

const char* DescribeTableProblem(TableProblem problem) {
  switch (problem) {
    case TableProblem::None:
      return "the checksum table belongs to the package";
    case TableProblem::Truncated:
      return "the checksum table is cut short";
    case TableProblem::WrongMagic:
      return "not a checksum table";
    case TableProblem::UnknownVersion:
      return "a checksum table of an unknown version";
    case TableProblem::BadCount:
      return "the checksum table's record count is outside 0 to 100";
    case TableProblem::TrailingBytes:
      return "the checksum table has bytes past its last record";
    case TableProblem::Damaged:
      return "the checksum table is damaged (its own CRC-32 does not match)";
    case TableProblem::OtherPackageSize:
      return "the checksum table was made for a package of another size (is the package cut "
             "short?)";
    case TableProblem::OtherPackage:
      return "the checksum table was made for another package (the CRC-32 differs)";
    case TableProblem::OtherRecordCount:
      return "the checksum table lists another number of records than the package";
  }
  return "";
}

TableProblem LoadChecksumTable(const std::uint8_t* bytes, std::int32_t size,
                               const std::uint8_t* package, std::int32_t packageSize,
                               ChecksumTable* table) {
  const TableProblem problem = ReadChecksumTable(bytes, size, table);
  if (problem != TableProblem::None) {
    return problem;
  }
  RecordTable records;
  ScanPackage(package, packageSize, &records);
  return BindChecksumTable(*table, package, packageSize, records);
}
