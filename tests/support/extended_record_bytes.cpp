#include "tests/support/extended_record_bytes.h"

#include <zlib.h>

namespace {

std::vector<std::uint8_t> NameBytes(const std::string& name) {
  return std::vector<std::uint8_t>(name.begin(), name.end());
}

}  // namespace

Bytes RebuildRecordBytes(const std::string& target, std::int32_t newSize, std::int32_t newTime,
                         const std::string& source, std::int32_t sourceSize,
                         std::int32_t sourceTime, const std::vector<ExtendedOp>& ops,
                         StreamCoder coder) {
  Bytes record;
  AppendExtendedRecord({ExtendedKind::Rebuild, NameBytes(target), NameBytes(source), newSize,
                        newTime, source.empty() ? 0 : sourceSize, source.empty() ? 0 : sourceTime},
                       ops, 9, &record, coder);
  return record;
}

Bytes FolderRecordBytes(const std::string& name) {
  Bytes record;
  AppendExtendedRecord({ExtendedKind::MakeFolder, NameBytes(name), {}, 0, 0, 0, 0}, {}, 9, &record);
  return record;
}

Bytes RetireRecordBytes(const std::string& name, std::int32_t size, std::int32_t time) {
  Bytes record;
  AppendExtendedRecord({ExtendedKind::RetireFile, {}, NameBytes(name), 0, 0, size, time}, {}, 9,
                       &record);
  return record;
}

namespace {

Bytes Deflated(const Bytes& bytes) {
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  Bytes out(length);
  compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()), 9);
  out.resize(length);
  return out;
}

void PutLeb128(std::uint64_t value, Bytes* out) {
  do {
    auto byte = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
    out->push_back(static_cast<std::uint8_t>(value != 0 ? byte | 0x80 : byte));
  } while (value != 0);
}

}  // namespace

Bytes ExtendedOpBytes(std::uint32_t op, std::uint64_t length, std::int64_t delta) {
  Bytes bytes;
  PutLeb128((length << 2) | op, &bytes);
  if (op == 0 || op == 1) {
    PutLeb128((static_cast<std::uint64_t>(delta) << 1) ^ static_cast<std::uint64_t>(delta >> 63),
              &bytes);
  }
  return bytes;
}

Bytes RawRebuildRecordBytes(const std::string& target, std::int32_t newSize,
                            const std::string& source, std::int32_t sourceSize,
                            const Bytes& control, const Bytes& add, const Bytes& literal) {
  const Bytes streams[3] = {Deflated(control), Deflated(add), Deflated(literal)};
  Bytes record(kExtendedRecordHeadSize, 0);
  record[0] = static_cast<std::uint8_t>(ExtendedKind::Rebuild);
  record[1] = static_cast<std::uint8_t>(target.size());
  record[2] = static_cast<std::uint8_t>(source.size());
  PutInt32LE(record, 4, newSize);
  PutInt32LE(record, 8, 1200000000);
  PutInt32LE(record, 12, source.empty() ? 0 : sourceSize);
  PutInt32LE(record, 16, source.empty() ? 0 : 1100000000);
  for (std::size_t i = 0; i < 3; ++i) {
    PutInt32LE(record, 20 + 4 * i, static_cast<std::int32_t>(streams[i].size()));
  }
  record.insert(record.end(), target.begin(), target.end());
  record.insert(record.end(), source.begin(), source.end());
  for (const Bytes& stream : streams) {
    record.insert(record.end(), stream.begin(), stream.end());
  }
  return record;
}

Bytes ExtendedPackageBytes(const std::vector<Bytes>& records, std::int32_t version) {
  Bytes package(kExtendedHeaderSize);
  WriteExtendedHead(static_cast<std::int32_t>(records.size()), package.data(), version);
  for (const Bytes& record : records) {
    package.insert(package.end(), record.begin(), record.end());
  }
  return package;
}

Bytes ExtendedTarget(const Bytes& source, const std::vector<ExtendedOp>& ops) {
  Bytes target;
  for (const ExtendedOp& op : ops) {
    for (std::int32_t i = 0; i < op.length; ++i) {
      const auto at = static_cast<std::size_t>(op.at + i);
      switch (op.kind) {
        case ExtendedRunKind::Copy:
          target.push_back(source.at(at));
          break;
        case ExtendedRunKind::Add:
          target.push_back(static_cast<std::uint8_t>(source.at(at) + op.bytes[i]));
          break;
        case ExtendedRunKind::Literal:
          target.push_back(op.bytes[i]);
          break;
      }
    }
  }
  return target;
}
