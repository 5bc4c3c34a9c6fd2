#include "tests/support/package_builder.h"

#include <algorithm>
#include <cstring>

#include "package/checksum_table.h"
#include "package/package_format.h"

TestOp Literal(const Bytes& data) {
  return {0, static_cast<std::int32_t>(data.size()), data};
}

TestOp Copy(std::int32_t count, std::uint8_t flag) {
  return {flag, count, {}};
}

void PutInt32LE(Bytes& bytes, std::size_t offset, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  bytes[offset] = static_cast<std::uint8_t>(v);
  bytes[offset + 1] = static_cast<std::uint8_t>(v >> 8);
  bytes[offset + 2] = static_cast<std::uint8_t>(v >> 16);
  bytes[offset + 3] = static_cast<std::uint8_t>(v >> 24);
}

Bytes EncodeOps(const std::vector<TestOp>& ops) {
  Bytes stream;
  for (const TestOp& op : ops) {
    const std::size_t at = stream.size();
    stream.resize(at + 5);
    stream[at] = op.flag;
    PutInt32LE(stream, at + 1, op.count);
    stream.insert(stream.end(), op.data.begin(), op.data.end());
  }
  return stream;
}

Bytes EncodeRecord(const TestRecord& record) {
  const Bytes stream = EncodeOps(record.ops);
  // Sized once for header and stream: appending the stream to a header-sized vector makes
  // GCC 12 report a false -Warray-bounds at -O2 and above.
  Bytes bytes(kRecordHeaderSize + stream.size(), 0);
  std::memcpy(bytes.data(), record.marker.data(), std::min<std::size_t>(2, record.marker.size()));
  std::memcpy(bytes.data() + kTargetNameOffset, record.target.data(),
              std::min<std::size_t>(kNameFieldSize, record.target.size()));
  PutInt32LE(bytes, kNewSizeOffset, record.newSize);
  PutInt32LE(bytes, kNewTimeOffset, record.newTime);
  std::memcpy(bytes.data() + kSourceNameOffset, record.source.data(),
              std::min<std::size_t>(kNameFieldSize, record.source.size()));
  PutInt32LE(bytes, kSourceSizeOffset, record.sourceSize);
  PutInt32LE(bytes, kSourceTimeOffset, record.sourceTime);
  PutInt32LE(
      bytes, kOpStreamLengthOffset,
      record.overrideLength ? record.opStreamLength : static_cast<std::int32_t>(stream.size()));
  std::copy(stream.begin(), stream.end(), bytes.begin() + kRecordHeaderSize);
  return bytes;
}

Bytes EncodePackage(const std::vector<TestRecord>& records) {
  Bytes package;
  for (const TestRecord& record : records) {
    const Bytes bytes = EncodeRecord(record);
    package.insert(package.end(), bytes.begin(), bytes.end());
  }
  return package;
}

TestRecord BlockRecord(const std::string& targetName, const Bytes& target, std::int32_t newTime,
                       const std::string& sourceName, const Bytes& source,
                       std::int32_t sourceTime) {
  TestRecord record;
  record.target = targetName;
  record.source = sourceName;
  record.newSize = static_cast<std::int32_t>(target.size());
  record.newTime = newTime;
  record.sourceSize = static_cast<std::int32_t>(source.size());
  record.sourceTime = sourceTime;
  const std::size_t output = (target.size() / 8 + 1) * 8;
  Bytes padded = target;
  padded.resize(output, 0);
  // A copy block may reach into the zero margin past the source's end, not beyond it.
  const std::size_t copyable = source.size() + static_cast<std::size_t>(kSourceImageMargin);
  auto sourceAt = [&](std::size_t i) -> std::uint8_t { return i < source.size() ? source[i] : 0; };
  std::size_t block = 0;
  while (block < output) {
    bool same = !sourceName.empty();
    for (std::size_t i = block; same && i < block + 8; ++i) {
      same = i < copyable && padded[i] == sourceAt(i);
    }
    std::size_t end = block + 8;
    auto blockSame = [&](std::size_t start) {
      for (std::size_t i = start; i < start + 8; ++i) {
        if (i >= copyable || padded[i] != sourceAt(i)) {
          return false;
        }
      }
      return true;
    };
    while (end < output && !sourceName.empty() && blockSame(end) == same) {
      end += 8;
    }
    if (sourceName.empty()) {
      end = output;
    }
    if (same) {
      record.ops.push_back(Copy(static_cast<std::int32_t>(end - block)));
    } else {
      record.ops.push_back(Literal(Bytes(padded.begin() + static_cast<std::ptrdiff_t>(block),
                                         padded.begin() + static_cast<std::ptrdiff_t>(end))));
    }
    block = end;
  }
  return record;
}

Bytes EncodeChecksums(const Bytes& package, const std::vector<SumRow>& rows) {
  ChecksumTable table{};
  table.count = static_cast<std::int32_t>(rows.size());
  table.packageSize = static_cast<std::int32_t>(package.size());
  table.packageCrc = Crc32(0, package.data(), static_cast<std::int64_t>(package.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    table.sourceCrc[r] = rows[r].hasSource ? Crc32(0, rows[r].source.data(),
                                                   static_cast<std::int64_t>(rows[r].source.size()))
                                           : 0;
    table.targetCrc[r] =
        Crc32(0, rows[r].target.data(), static_cast<std::int64_t>(rows[r].target.size()));
  }
  Bytes bytes(static_cast<std::size_t>(ChecksumTableSize(table.count)));
  WriteChecksumTable(table, bytes.data());
  return bytes;
}
