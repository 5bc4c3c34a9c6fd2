#include "package/checksum_table.h"

#include <zlib.h>
#ifdef UPD_CRC_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cstring>

namespace {

const std::uint8_t kMagic[4] = {'U', 'S', 'U', 'M'};
#ifndef UPD_CRC_LIBDEFLATE
// zlib takes lengths as unsigned int: longer runs go in pieces of this many bytes.
constexpr std::int64_t kCrcPiece = std::int64_t{1} << 30;
#endif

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
#ifdef UPD_CRC_LIBDEFLATE
  return libdeflate_crc32(crc, bytes, static_cast<std::size_t>(size));
#else
  uLong value = crc;
  while (size > 0) {
    const std::int64_t piece = size < kCrcPiece ? size : kCrcPiece;
    value = crc32(value, bytes, static_cast<uInt>(piece));
    bytes += piece;
    size -= piece;
  }
  return static_cast<std::uint32_t>(value);
#endif
}

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* bytes, std::int32_t size) {
#ifdef UPD_CRC_LIBDEFLATE
  return libdeflate_adler32(adler, bytes, static_cast<std::size_t>(size));
#else
  return static_cast<std::uint32_t>(adler32(adler, bytes, static_cast<uInt>(size)));
#endif
}

std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::int64_t secondLength) {
  return static_cast<std::uint32_t>(
      crc32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

std::int32_t ChecksumTableSize(std::int32_t count) {
  return kChecksumHeaderSize + kChecksumRowSize * count + 4;
}

std::int32_t ChecksumTableByteCount(const ChecksumTable& table) {
  if (table.version != kChecksumVersionExtended) {
    return ChecksumTableSize(table.count);
  }
  return kChecksumHeaderSizeV2 + kChecksumRowSize * (table.count + table.extendedCount) + 4;
}

TableProblem ReadChecksumTable(const std::uint8_t* bytes, std::int32_t size, ChecksumTable* table) {
  if (size < kChecksumHeaderSize + 4) {
    return TableProblem::Truncated;
  }
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
    return TableProblem::WrongMagic;
  }
  const std::int32_t version = ReadInt32LE(bytes + 4);
  if (version != kChecksumVersion && version != kChecksumVersionExtended) {
    return TableProblem::UnknownVersion;
  }
  const std::int32_t count = ReadInt32LE(bytes + 8);
  if (count < 0 || count > kMaxRecords) {
    return TableProblem::BadCount;
  }
  std::int32_t extendedCount = 0;
  std::int32_t head = kChecksumHeaderSize;
  if (version == kChecksumVersionExtended) {
    if (size < kChecksumHeaderSizeV2 + 4) {
      return TableProblem::Truncated;
    }
    extendedCount = ReadInt32LE(bytes + 20);
    if (extendedCount < 0 || extendedCount > kChecksumExtendedLimit) {
      return TableProblem::BadCount;
    }
    head = kChecksumHeaderSizeV2;
  }
  // In 64 bits: no count can wrap it.
  const std::int64_t expected =
      head + static_cast<std::int64_t>(kChecksumRowSize) * (count + extendedCount) + 4;
  if (size < expected) {
    return TableProblem::Truncated;
  }
  if (size > expected) {
    return TableProblem::TrailingBytes;
  }
  const auto body = static_cast<std::int32_t>(expected - 4);
  if (Crc32(0, bytes, body) != ReadUint32LE(bytes + body)) {
    return TableProblem::Damaged;
  }
  table->version = version;
  table->count = count;
  table->packageSize = ReadInt32LE(bytes + 12);
  table->packageCrc = ReadUint32LE(bytes + 16);
  for (std::int32_t r = 0; r < count; ++r) {
    const std::uint8_t* row = bytes + head + kChecksumRowSize * r;
    table->sourceCrc[r] = ReadUint32LE(row);
    table->targetCrc[r] = ReadUint32LE(row + 4);
  }
  table->extendedCount = extendedCount;
  table->extendedSize = version == kChecksumVersionExtended ? ReadInt32LE(bytes + 24) : 0;
  table->extendedCrc = version == kChecksumVersionExtended ? ReadUint32LE(bytes + 28) : 0;
  table->extendedSourceCrc.assign(static_cast<std::size_t>(extendedCount), 0);
  table->extendedTargetCrc.assign(static_cast<std::size_t>(extendedCount), 0);
  for (std::int32_t r = 0; r < extendedCount; ++r) {
    const std::uint8_t* row = bytes + head + kChecksumRowSize * (count + r);
    table->extendedSourceCrc[static_cast<std::size_t>(r)] = ReadUint32LE(row);
    table->extendedTargetCrc[static_cast<std::size_t>(r)] = ReadUint32LE(row + 4);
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

TableProblem BindExtendedChecksums(const ChecksumTable& table, const std::uint8_t* extended,
                                   std::int32_t extendedSize, std::int32_t extendedCount) {
  if (table.version != kChecksumVersionExtended) {
    return extended == nullptr ? TableProblem::None : TableProblem::ExtendedNotCovered;
  }
  if (extended == nullptr) {
    return TableProblem::ExtendedMissing;
  }
  if (table.extendedSize != extendedSize || Crc32(0, extended, extendedSize) != table.extendedCrc ||
      table.extendedCount != extendedCount) {
    return TableProblem::OtherExtendedPackage;
  }
  return TableProblem::None;
}

void WriteChecksumTable(const ChecksumTable& table, std::uint8_t* out) {
  const bool extended = table.version == kChecksumVersionExtended;
  const std::int32_t head = extended ? kChecksumHeaderSizeV2 : kChecksumHeaderSize;
  std::memcpy(out, kMagic, sizeof kMagic);
  PutUint32LE(out + 4,
              static_cast<std::uint32_t>(extended ? kChecksumVersionExtended : kChecksumVersion));
  PutUint32LE(out + 8, static_cast<std::uint32_t>(table.count));
  PutUint32LE(out + 12, static_cast<std::uint32_t>(table.packageSize));
  PutUint32LE(out + 16, table.packageCrc);
  if (extended) {
    PutUint32LE(out + 20, static_cast<std::uint32_t>(table.extendedCount));
    PutUint32LE(out + 24, static_cast<std::uint32_t>(table.extendedSize));
    PutUint32LE(out + 28, table.extendedCrc);
  }
  for (std::int32_t r = 0; r < table.count; ++r) {
    std::uint8_t* row = out + head + kChecksumRowSize * r;
    PutUint32LE(row, table.sourceCrc[r]);
    PutUint32LE(row + 4, table.targetCrc[r]);
  }
  const std::int32_t extendedRows = extended ? table.extendedCount : 0;
  for (std::int32_t r = 0; r < extendedRows; ++r) {
    std::uint8_t* row = out + head + kChecksumRowSize * (table.count + r);
    PutUint32LE(row, table.extendedSourceCrc[static_cast<std::size_t>(r)]);
    PutUint32LE(row + 4, table.extendedTargetCrc[static_cast<std::size_t>(r)]);
  }
  const std::int32_t body = ChecksumTableByteCount(table) - 4;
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
      return "the checksum table's record count is outside 0 to 100 (extended: 0 to 65536)";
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
    case TableProblem::OtherExtendedPackage:
      return "the checksum table was made for another extended package";
    case TableProblem::ExtendedNotCovered:
      return "the checksum table does not cover the extended package beside the package";
    case TableProblem::ExtendedMissing:
      return "the checksum table expects an extended package beside the package, and there is "
             "none";
  }
  return "";
}

TableProblem LoadChecksumTable(const std::uint8_t* bytes, std::int32_t size,
                               const std::uint8_t* package, std::int32_t packageSize,
                               const std::uint8_t* extended, std::int32_t extendedSize,
                               ChecksumTable* table) {
  const TableProblem problem = ReadChecksumTable(bytes, size, table);
  if (problem != TableProblem::None) {
    return problem;
  }
  RecordTable records;
  ScanPackage(package, packageSize, &records);
  const TableProblem fixed = BindChecksumTable(*table, package, packageSize, records);
  if (fixed != TableProblem::None) {
    return fixed;
  }
  // The extended package's record count is in its head; a malformed one is refused
  // before the run by its own check, so only the count is needed here.
  const std::int32_t extendedCount =
      extended != nullptr && extendedSize >= 12 ? ReadInt32LE(extended + 8) : 0;
  return BindExtendedChecksums(*table, extended, extendedSize, extendedCount);
}

TableProblem LoadChecksumTable(const std::uint8_t* bytes, std::int32_t size,
                               const std::uint8_t* package, std::int32_t packageSize,
                               ChecksumTable* table) {
  return LoadChecksumTable(bytes, size, package, packageSize, nullptr, 0, table);
}
