// Extended records for tests as raw bytes, made with the writer of
// package/extended_package.h or by hand where the streams must disagree with the ops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/extended_package.h"
#include "tests/support/extended_builder.h"
#include "tests/support/package_builder.h"

// One record's bytes.
Bytes RebuildRecordBytes(const std::string& target, std::int32_t newSize, std::int32_t newTime,
                         const std::string& source, std::int32_t sourceSize,
                         std::int32_t sourceTime, const std::vector<ExtendedOp>& ops,
                         StreamCoder coder = StreamCoder::Zlib);
Bytes FolderRecordBytes(const std::string& name);
Bytes RetireRecordBytes(const std::string& name, std::int32_t size, std::int32_t time);
// A rebuild record whose streams are given as they are to be inflated: the control
// stream's op bytes (ExtendedOpBytes), the add and the literal bytes, each deflated here
// whatever the ops say, so that the streams can disagree with the ops.
Bytes RawRebuildRecordBytes(const std::string& target, std::int32_t newSize,
                            const std::string& source, std::int32_t sourceSize,
                            const Bytes& control, const Bytes& add, const Bytes& literal);
// The control-stream bytes of one op: op 0 copy, 1 add, 2 literal (3 is no op); `delta`
// is written for copies and adds only.
Bytes ExtendedOpBytes(std::uint32_t op, std::uint64_t length, std::int64_t delta = 0);
// The head for these records, then the records.
Bytes ExtendedPackageBytes(const std::vector<Bytes>& records,
                           std::int32_t version = kExtendedFirstVersion);

// What `ops` make of `source`, worked out here byte by byte (not by the reader).
Bytes ExtendedTarget(const Bytes& source, const std::vector<ExtendedOp>& ops);
