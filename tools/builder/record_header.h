// Writing the 536-byte header of a record (layout in package/package_format.h).
#pragma once

#include <cstdint>
#include <string>

struct RecordFields {
  std::string targetName;  // at most 255 bytes
  std::int32_t newSize;
  std::int32_t newTime;
  std::string sourceName;  // empty: no source (size and time are then written as 0)
  std::int32_t sourceSize;
  std::int32_t sourceTime;
  std::int32_t opStreamLength;
};

void EncodeRecordHeader(const RecordFields& fields, std::uint8_t* header);
