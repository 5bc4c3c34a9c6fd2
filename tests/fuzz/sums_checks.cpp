// The checksum table reader and the binding to its package on arbitrary bytes. The
// input is a 4-byte little-endian length, that many bytes of table, and the package
// after them; shorter inputs are a table alone.
#include <cstring>
#include <memory>
#include <string>

#include "package/checksum_table.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

// The CRC-32 of zlib, bit by bit: a reference that shares nothing with the code checked.
std::uint32_t ReferenceCrc(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

// A copy on the heap of exactly `size` bytes, so that a read past its end is caught.
std::unique_ptr<std::uint8_t[]> Exact(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size == 0 ? 1 : size]);
  if (size != 0) {
    std::memcpy(copy.get(), data, size);
  }
  return copy;
}

}  // namespace

std::string CheckChecksumTableBytes(const std::uint8_t* data, std::size_t size) {
  std::size_t tableSize = size;
  const std::uint8_t* tableBytes = data;
  const std::uint8_t* packageBytes = data + size;
  if (size >= 4) {
    const std::size_t stated =
        data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::size_t>(data[3]) << 24);
    tableSize = stated < size - 4 ? stated : size - 4;
    tableBytes = data + 4;
    packageBytes = tableBytes + tableSize;
  }
  const std::size_t packageSize = static_cast<std::size_t>(data + size - packageBytes);
  const auto table = Exact(tableBytes, tableSize);
  const auto package = Exact(packageBytes, packageSize);

  ChecksumTable read;
  const TableProblem problem =
      ReadChecksumTable(table.get(), static_cast<std::int32_t>(tableSize), &read);
  if (problem != TableProblem::None) {
    return "";
  }
  if (read.count < 0 || read.count > kMaxRecords) {
    return "a table was read with a record count outside 0 to 100";
  }
  if (static_cast<std::size_t>(ChecksumTableSize(read.count)) != tableSize) {
    return "a table was read whose size is not the size its count gives";
  }
  // Writing what was read gives back the very bytes: nothing is read loosely.
  const std::size_t written = static_cast<std::size_t>(ChecksumTableSize(read.count));
  const auto again = Exact(tableBytes, written);
  std::memset(again.get(), 0, written);
  WriteChecksumTable(read, again.get());
  if (std::memcmp(again.get(), table.get(), written) != 0) {
    return "writing the table read gives other bytes";
  }
  // Any table cut short is refused.
  ChecksumTable cut;
  if (ReadChecksumTable(table.get(), static_cast<std::int32_t>(tableSize - 1), &cut) ==
      TableProblem::None) {
    return "a table one byte short was read as whole";
  }

  RecordTable records;
  ScanPackage(package.get(), static_cast<std::int32_t>(packageSize), &records);
  const TableProblem binding =
      BindChecksumTable(read, package.get(), static_cast<std::int32_t>(packageSize), records);
  const bool sameSize =
      read.packageSize >= 0 && static_cast<std::size_t>(read.packageSize) == packageSize;
  if (!sameSize && binding != TableProblem::OtherPackageSize) {
    return "a table of a package of another size was not refused for its size";
  }
  if (binding == TableProblem::None &&
      (read.packageCrc != ReferenceCrc(package.get(), packageSize) ||
       read.count != records.count)) {
    return "a table bound to a package whose CRC-32 or record count it does not give";
  }
  return "";
}
