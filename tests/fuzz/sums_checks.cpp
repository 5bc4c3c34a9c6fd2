// The checksum table reader and the binding to its package on arbitrary bytes. The
// input is a 4-byte little-endian length, that many bytes of table, and the package
// after them; shorter inputs are a table alone. After a table of version 2 the rest is a
// 4-byte length, that many bytes of package and the extended package.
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

// The extended package's part of the binding: a version 1 table takes no extended
// package, a version 2 table only its own.
std::string CheckExtendedBinding(const ChecksumTable& read, const std::uint8_t* extended,
                                 std::size_t extendedSize) {
  if (BindExtendedChecksums(read, nullptr, 0, 0) != (read.version == kChecksumVersionExtended
                                                         ? TableProblem::ExtendedMissing
                                                         : TableProblem::None)) {
    return "a table bound without an extended package where it needs one, or the other way";
  }
  const auto size = static_cast<std::int32_t>(extendedSize);
  const std::int32_t count = extendedSize >= 12 ? ReadInt32LE(extended + 8) : 0;
  const TableProblem binding = BindExtendedChecksums(read, extended, size, count);
  if (read.version != kChecksumVersionExtended) {
    return binding == TableProblem::ExtendedNotCovered
               ? ""
               : "a version 1 table was not refused beside an extended package";
  }
  if (read.extendedSize != size && binding != TableProblem::OtherExtendedPackage) {
    return "a table of an extended package of another size was not refused";
  }
  if (binding == TableProblem::None &&
      (read.extendedCrc != ReferenceCrc(extended, extendedSize) || read.extendedCount != count)) {
    return "a table bound to an extended package whose CRC-32 or record count it does not give";
  }
  return "";
}

std::string CheckChecksumTableBytes(const std::uint8_t* data, std::size_t size) {
  std::size_t tableSize = size;
  const std::uint8_t* tableBytes = data;
  const std::uint8_t* rest = data + size;
  if (size >= 4) {
    const std::size_t stated =
        data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::size_t>(data[3]) << 24);
    tableSize = stated < size - 4 ? stated : size - 4;
    tableBytes = data + 4;
    rest = tableBytes + tableSize;
  }
  const std::size_t restSize = static_cast<std::size_t>(data + size - rest);
  const auto table = Exact(tableBytes, tableSize);

  ChecksumTable read;
  const TableProblem problem =
      ReadChecksumTable(table.get(), static_cast<std::int32_t>(tableSize), &read);
  if (problem != TableProblem::None) {
    return "";
  }
  if (read.version != kChecksumVersion && read.version != kChecksumVersionExtended) {
    return "a table was read with a version other than 1 and 2";
  }
  if (read.count < 0 || read.count > kMaxRecords) {
    return "a table was read with a record count outside 0 to 100";
  }
  const bool extendedTable = read.version == kChecksumVersionExtended;
  if (read.extendedCount < 0 || read.extendedCount > kChecksumExtendedLimit ||
      (!extendedTable && read.extendedCount != 0) ||
      read.extendedSourceCrc.size() != static_cast<std::size_t>(read.extendedCount) ||
      read.extendedTargetCrc.size() != static_cast<std::size_t>(read.extendedCount)) {
    return "a table was read with extended rows its version and count do not give";
  }
  const std::size_t expected = (extendedTable ? 32u : 20u) +
                               8u * static_cast<std::size_t>(read.count + read.extendedCount) + 4u;
  if (static_cast<std::size_t>(ChecksumTableByteCount(read)) != tableSize ||
      expected != tableSize) {
    return "a table was read whose size is not the size its counts give";
  }
  // Writing what was read gives back the very bytes: nothing is read loosely.
  const auto again = Exact(tableBytes, tableSize);
  std::memset(again.get(), 0, tableSize);
  WriteChecksumTable(read, again.get());
  if (std::memcmp(again.get(), table.get(), tableSize) != 0) {
    return "writing the table read gives other bytes";
  }
  // Any table cut short is refused.
  ChecksumTable cut;
  if (ReadChecksumTable(table.get(), static_cast<std::int32_t>(tableSize - 1), &cut) ==
      TableProblem::None) {
    return "a table one byte short was read as whole";
  }

  // The package, and after a version 2 table the extended package behind it.
  const std::uint8_t* packageBytes = rest;
  std::size_t packageSize = restSize;
  const std::uint8_t* extendedBytes = rest + restSize;
  if (extendedTable && restSize >= 4) {
    const std::size_t stated =
        rest[0] | (rest[1] << 8) | (rest[2] << 16) | (static_cast<std::size_t>(rest[3]) << 24);
    packageSize = stated < restSize - 4 ? stated : restSize - 4;
    packageBytes = rest + 4;
    extendedBytes = packageBytes + packageSize;
  }
  const std::size_t extendedSize = static_cast<std::size_t>(rest + restSize - extendedBytes);
  const auto package = Exact(packageBytes, packageSize);
  const auto extended = Exact(extendedBytes, extendedSize);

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
  // A version 1 table's input has no extended package: the package stands in for one.
  const std::string extendedBroken = extendedTable
                                         ? CheckExtendedBinding(read, extended.get(), extendedSize)
                                         : CheckExtendedBinding(read, package.get(), packageSize);
  if (!extendedBroken.empty()) {
    return extendedBroken;
  }
  // Reading and binding in one step is the same as the steps one by one.
  const std::uint8_t* beside = extendedTable ? extended.get() : nullptr;
  const auto besideSize = static_cast<std::int32_t>(extendedTable ? extendedSize : 0);
  ChecksumTable loaded;
  const TableProblem load =
      LoadChecksumTable(table.get(), static_cast<std::int32_t>(tableSize), package.get(),
                        static_cast<std::int32_t>(packageSize), beside, besideSize, &loaded);
  const std::int32_t besideCount = besideSize >= 12 ? ReadInt32LE(beside + 8) : 0;
  const TableProblem steps = binding != TableProblem::None
                                 ? binding
                                 : BindExtendedChecksums(read, beside, besideSize, besideCount);
  if (load != steps) {
    return "loading a table gives another answer than reading and binding it";
  }
  return "";
}
