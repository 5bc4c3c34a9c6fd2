// The patch package: records back to back from offset 0 to the end, with no
// package header, count, trailer or checksum. Every number is a signed 32-bit
// little-endian integer at whatever (unaligned) position it falls.
//
// Record (offsets from the record's start):
//     0    2  marker "DF" (never read)
//     2  256  target name, NUL-terminated, relative to the base folder
//   258    2  alignment bytes (never read)
//   260    4  new size           264  4  new time (seconds since 1970 UTC)
//   268  256  source name, NUL-terminated; empty: the record has no source
//   524    4  source size        528  4  source time
//   532    4  op-stream length   536  .. op stream
//
// Op (offsets from the op's start):
//     0    1  flag: 0 = literal op, any other value = copy op
//     1    4  count: target bytes the op produces
//     5    n  data (literal ops only)
// A literal op places its data at the output position; a copy op takes the
// source bytes at the very same positions. The output position starts at 0.
#pragma once

#include <cstdint>

constexpr std::int32_t kRecordHeaderSize = 536;
constexpr std::int32_t kNameFieldSize = 256;
constexpr std::int32_t kMaxRecords = 100;
constexpr std::int32_t kTargetNameOffset = 2;
constexpr std::int32_t kNewSizeOffset = 260;
constexpr std::int32_t kNewTimeOffset = 264;
constexpr std::int32_t kSourceNameOffset = 268;
constexpr std::int32_t kSourceSizeOffset = 524;
constexpr std::int32_t kSourceTimeOffset = 528;
constexpr std::int32_t kOpStreamLengthOffset = 532;
constexpr std::int32_t kOpHeadSize = 5;
// Bytes of a TargetImage beyond the new size: the most a record may produce past it.
constexpr std::int32_t kTargetMargin = 100;
// Capacity of the SourceImage of a record without a source (and margin after a source).
constexpr std::int32_t kSourceImageMargin = 100000;

struct RecordTable {
  std::int32_t count;
  std::int32_t offsets[kMaxRecords];
};

// Lists the records: slot 0 is 0, each next offset is the previous one plus 536 plus
// its op-stream length, counted before it is compared with the size, at most 100.
// Reads only op-stream lengths that lie wholly inside the package; a record whose
// header runs past the end is counted (it is the last one) and fails its check.
void ScanPackage(const std::uint8_t* package, std::int32_t size, RecordTable* table);

inline std::int32_t ReadInt32LE(const std::uint8_t* bytes) {
  // Byte by byte, since records have arbitrary lengths and no field is aligned; inline,
  // since the op loop reads one count per op.
  const std::uint32_t value =
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return static_cast<std::int32_t>(value);
}

struct RecordHeader {
  char targetName[kNameFieldSize];  // always NUL-terminated here
  std::int32_t newSize;
  std::int32_t newTime;
  char sourceName[kNameFieldSize];  // empty: no source
  std::int32_t sourceSize;
  std::int32_t sourceTime;
  std::int32_t opStreamLength;
  bool targetNameTerminated;  // false: the field held no NUL (the copy is cut at 255 bytes)
  bool sourceNameTerminated;
};

// Reads the header of the record at `offset`. False (and nothing read) when its
// 536 bytes do not all lie inside the package.
bool ReadRecordHeader(const std::uint8_t* package, std::int32_t size, std::int32_t offset,
                      RecordHeader* header);

inline bool HasSource(const RecordHeader& header) {
  return header.sourceName[0] != '\0';
}

// Capacity of the SourceImage the record's copy ops read from (source size + margin,
// or the margin alone without a source), in 64 bits so that no size can wrap it.
std::int64_t SourceImageCapacity(const RecordHeader& header);
