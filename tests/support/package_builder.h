// Building packages byte by byte for tests, including malformed ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

struct TestOp {
  std::uint8_t flag;   // 0 literal, anything else copy
  std::int32_t count;  // written as given (may be negative or a lie)
  Bytes data;          // literal data (written as given, whatever the count says)
};

TestOp Literal(const Bytes& data);
TestOp Copy(std::int32_t count, std::uint8_t flag = 1);

struct TestRecord {
  std::string target;
  std::string source;  // empty: no source
  std::int32_t newSize = 0;
  std::int32_t newTime = 0;
  std::int32_t sourceSize = 0;
  std::int32_t sourceTime = 0;
  std::vector<TestOp> ops;
  // When set, written in place of the real op-stream length.
  bool overrideLength = false;
  std::int32_t opStreamLength = 0;
  std::string marker = "DF";
};

Bytes EncodeOps(const std::vector<TestOp>& ops);
Bytes EncodeRecord(const TestRecord& record);
Bytes EncodePackage(const std::vector<TestRecord>& records);

// A record that turns `source` (empty name: none) into `target` with 8-byte blocks: copy
// where the blocks are equal, literal elsewhere, output padded to (size / 8 + 1) x 8.
TestRecord BlockRecord(const std::string& targetName, const Bytes& target, std::int32_t newTime,
                       const std::string& sourceName, const Bytes& source, std::int32_t sourceTime);

void PutInt32LE(Bytes& bytes, std::size_t offset, std::int32_t value);

// The bytes a record's checksum row is made of: its source (none for a record without
// one) and its target.
struct SumRow {
  bool hasSource = false;
  Bytes source;
  Bytes target;
};
// The checksum table of `package`, whose records have the rows given, in order.
Bytes EncodeChecksums(const Bytes& package, const std::vector<SumRow>& rows);
