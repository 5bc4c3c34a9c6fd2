/*
 * Fills one fixed-size record header: the buffer is zeroed, then the two tag bytes, the target and
 * source names, and the sizes, times and op stream length are written as little-endian 32-bit
 * values at their offsets.
 */
#include "tools/builder/record_header.h"

#include <cstring>

#include "package/package_format.h"

namespace {

// Low byte first, so 0x01020304 is stored as 04 03 02 01.
void PutInt32(std::uint8_t* at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v >> 16);
  at[3] = static_cast<std::uint8_t>(v >> 24);
}

// Copies at most kNameFieldSize - 1 bytes, so the zeroing done before leaves the name ending in a
// NUL.
void PutName(std::uint8_t* field, const std::string& name) {
  const std::size_t length = name.size() < kNameFieldSize - 1 ? name.size() : kNameFieldSize - 1;
  std::memcpy(field, name.data(), length);
}

}  // namespace

void EncodeRecordHeader(const RecordFields& fields, std::uint8_t* header) {
  // Zeros after each name's NUL and in the alignment bytes, as in the shipped package.
  std::memset(header, 0, kRecordHeaderSize);
  header[0] = 'D';
  header[1] = 'F';
  PutName(header + kTargetNameOffset, fields.targetName);
  PutInt32(header + kNewSizeOffset, fields.newSize);
  PutInt32(header + kNewTimeOffset, fields.newTime);
  // An empty source name means no source, so its size and time are written as zero whatever the
  // fields hold.
  const bool hasSource = !fields.sourceName.empty();
  PutName(header + kSourceNameOffset, fields.sourceName);
  PutInt32(header + kSourceSizeOffset, hasSource ? fields.sourceSize : 0);
  PutInt32(header + kSourceTimeOffset, hasSource ? fields.sourceTime : 0);
  PutInt32(header + kOpStreamLengthOffset, fields.opStreamLength);
}
