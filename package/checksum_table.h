// The checksum table: the CRC-32 of each record's source bytes and target bytes, bound
// to one package by the package's size and CRC-32. It lives beside the package, never
// inside it (the resource "RCSUM" "Quillfj" of a patcher, the file PACKAGE.sum beside a
// package file), so a package without one is read exactly as before.
//
// Layout, every number a little-endian 32-bit integer (CRC-32 as zlib computes it):
//      0  4  magic "USUM"
//      4  4  version: 1
//      8  4  record count N, 0 to 100: the records ScanPackage lists, in package order
//     12  4  package size in bytes (signed)
//     16  4  CRC-32 of the package's bytes
//     20 8N  for each record: the CRC-32 of its source's first source-size bytes (0 for a
//            record without a source, and never read), then of its target's new-size bytes
//  20+8N  4  CRC-32 of the 20 + 8N bytes before it
//
// Version 2, for a package with an extended package beside it (which a version 1 table
// does not cover): the same head, then
//     20  4  extended record count M, 0 to 65536
//     24  4  extended package size in bytes (signed)
//     28  4  CRC-32 of the extended package's bytes
//     32 8N  the fixed package's rows, then 8M the extended package's, in its order
//            (a record that makes a folder: 0 and 0; one that retires a file: the
//            file's CRC-32 as its source, 0 as its target)
//  32+8(N+M) 4  CRC-32 of all the bytes before it
#pragma once

#include <cstdint>
#include <vector>

#include "package/package_format.h"

constexpr std::int32_t kChecksumHeaderSize = 20;
constexpr std::int32_t kChecksumHeaderSizeV2 = 32;
constexpr std::int32_t kChecksumRowSize = 8;
constexpr std::int32_t kChecksumVersion = 1;
constexpr std::int32_t kChecksumVersionExtended = 2;
constexpr std::int32_t kChecksumExtendedLimit = 65536;

struct ChecksumTable {
  std::int32_t count;
  std::int32_t packageSize;
  std::uint32_t packageCrc;
  std::uint32_t sourceCrc[kMaxRecords];
  std::uint32_t targetCrc[kMaxRecords];
  // Version 2 only (version 1: no extended package, and these are empty).
  std::int32_t version = kChecksumVersion;
  std::int32_t extendedCount = 0;
  std::int32_t extendedSize = 0;
  std::uint32_t extendedCrc = 0;
  std::vector<std::uint32_t> extendedSourceCrc;
  std::vector<std::uint32_t> extendedTargetCrc;
};

enum class TableProblem {
  None,
  Truncated,         // shorter than its header, or than its count says
  WrongMagic,        // not a checksum table
  UnknownVersion,    // a version this program does not read
  BadCount,          // a record count outside 0 to 100
  TrailingBytes,     // longer than its count says
  Damaged,           // its own CRC-32 does not match
  OtherPackageSize,  // made for a package of another size (a cut package, say)
  OtherPackage,      // made for a package with other bytes
  OtherRecordCount,  // made for a package with another number of records
  // Version 2: an extended package that is not the one the table was made for, one the
  // table does not cover (a version 1 table), or none where the table expects one.
  OtherExtendedPackage,
  ExtendedNotCovered,
  ExtendedMissing,
};

// The CRC-32 of `size` bytes, continuing `crc` (0 to start).
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* bytes, std::int64_t size);
// The CRC-32 of two runs back to back, from the CRC-32 of each and the second's length.
std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::int64_t secondLength);
// The Adler-32 of `size` bytes (at most 2 GiB), continuing `adler` (1 to start): the check
// value of a zlib stream.
std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* bytes, std::int32_t size);

// Bytes of a version 1 table of `count` records.
std::int32_t ChecksumTableSize(std::int32_t count);
// Bytes of `table` as WriteChecksumTable writes it (its version's layout).
std::int32_t ChecksumTableByteCount(const ChecksumTable& table);
// Reads a table; checks its own shape and CRC-32, never beyond `size` bytes.
TableProblem ReadChecksumTable(const std::uint8_t* bytes, std::int32_t size, ChecksumTable* table);
// Whether a table read whole belongs to this package, whose scan listed `records`.
TableProblem BindChecksumTable(const ChecksumTable& table, const std::uint8_t* package,
                               std::int32_t packageSize, const RecordTable& records);
// Whether it also belongs to the extended package beside it (null: there is none), whose
// scan listed `extendedCount` records.
TableProblem BindExtendedChecksums(const ChecksumTable& table, const std::uint8_t* extended,
                                   std::int32_t extendedSize, std::int32_t extendedCount);
// Reads a table and binds it to this package in one step (scanning the package itself):
// what every reader of a table beside a package does.
TableProblem LoadChecksumTable(const std::uint8_t* bytes, std::int32_t size,
                               const std::uint8_t* package, std::int32_t packageSize,
                               ChecksumTable* table);
// The same with the extended package beside it (null: none): a version 2 table must be
// given its extended package, and an extended package needs a version 2 table.
TableProblem LoadChecksumTable(const std::uint8_t* bytes, std::int32_t size,
                               const std::uint8_t* package, std::int32_t packageSize,
                               const std::uint8_t* extended, std::int32_t extendedSize,
                               ChecksumTable* table);
// Writes the table into `out` (ChecksumTableByteCount(table) bytes), as version 1 or 2 by
// table.version.
void WriteChecksumTable(const ChecksumTable& table, std::uint8_t* out);

// What is wrong with a table, for the tools (English).
const char* DescribeTableProblem(TableProblem problem);
