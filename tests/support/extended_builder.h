// Extended packages for tests, made with the writer of package/extended_package.h, and
// the version 2 checksum table that binds one to its package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/extended_package.h"
#include "tests/support/package_builder.h"

// One record's bytes.
Bytes ExtendedRebuild(const std::string& target, std::int32_t newSize, std::int32_t newTime,
                      const std::string& source, std::int32_t sourceSize, std::int32_t sourceTime,
                      const std::vector<ExtendedOp>& ops);
Bytes ExtendedFolder(const std::string& name);
Bytes ExtendedRetire(const std::string& name, std::int32_t size, std::int32_t time);
// A rebuild record whose streams are given as they are to be inflated: the control
// stream's op bytes (ExtendedOpBytes), the add and the literal bytes, each deflated here
// whatever the ops say, so that the streams can disagree with the ops.
Bytes ExtendedRawRebuild(const std::string& target, std::int32_t newSize, const std::string& source,
                         std::int32_t sourceSize, const Bytes& control, const Bytes& add,
                         const Bytes& literal);
// The control-stream bytes of one op: op 0 copy, 1 add, 2 literal (3 is no op); `delta`
// is written for copies and adds only.
Bytes ExtendedOpBytes(std::uint32_t op, std::uint64_t length, std::int64_t delta = 0);
// The head for these records, then the records.
Bytes EncodeExtended(const std::vector<Bytes>& records);

// What `ops` make of `source`, worked out here byte by byte (not by the reader).
Bytes ExtendedTarget(const Bytes& source, const std::vector<ExtendedOp>& ops);

// The version 2 table of `package` and `extended`, whose records have the rows given.
// A folder record's row is {false, {}, {}} (0 and 0), a retiring record's the file as its
// source and nothing as its target.
Bytes EncodeChecksumsV2(const Bytes& package, const std::vector<SumRow>& rows,
                        const Bytes& extended, const std::vector<SumRow>& extendedRows);
