#include "tests/support/extended_builder.h"

#include <algorithm>

#include "package/checksum_table.h"

Piece CopyPiece(std::int64_t at, std::int32_t length) {
  return {ExtendedRunKind::Copy, at, length, {}};
}

Piece AddPiece(std::int64_t at, const Bytes& differences) {
  return {ExtendedRunKind::Add, at, static_cast<std::int32_t>(differences.size()), differences};
}

Piece LiteralPiece(const Bytes& bytes) {
  return {ExtendedRunKind::Literal, 0, static_cast<std::int32_t>(bytes.size()), bytes};
}

Bytes Assemble(const Bytes& source, const std::vector<Piece>& pieces) {
  Bytes target;
  for (const Piece& piece : pieces) {
    for (std::int32_t i = 0; i < piece.length; ++i) {
      switch (piece.kind) {
        case ExtendedRunKind::Copy:
          target.push_back(source.at(static_cast<std::size_t>(piece.at + i)));
          break;
        case ExtendedRunKind::Add:
          target.push_back(static_cast<std::uint8_t>(
              source.at(static_cast<std::size_t>(piece.at + i)) + piece.bytes[i]));
          break;
        case ExtendedRunKind::Literal:
          target.push_back(piece.bytes[i]);
          break;
      }
    }
  }
  return target;
}

ExtendedTestRecord ExtendedRebuild(const std::string& target, std::int32_t newTime,
                                   const std::string& sourceName, const Bytes& source,
                                   std::int32_t sourceTime, const std::vector<Piece>& pieces) {
  const bool hasSource = !sourceName.empty();
  return {ExtendedKind::Rebuild,
          target,
          sourceName,
          static_cast<std::int32_t>(Assemble(source, pieces).size()),
          newTime,
          hasSource ? static_cast<std::int32_t>(source.size()) : 0,
          hasSource ? sourceTime : 0,
          pieces};
}

ExtendedTestRecord ExtendedFolder(const std::string& name) {
  return {ExtendedKind::MakeFolder, name, "", 0, 0, 0, 0, {}};
}

ExtendedTestRecord ExtendedRetire(const std::string& name, const Bytes& bytes, std::int32_t time) {
  return {
      ExtendedKind::RetireFile, "", name, 0, 0, static_cast<std::int32_t>(bytes.size()), time, {}};
}

ExtendedTestRecord ExtendedDropFolder(const std::string& name) {
  return {ExtendedKind::RemoveFolder, name, "", 0, 0, 0, 0, {}};
}

Bytes EncodeExtendedRecord(const ExtendedTestRecord& record, StreamCoder coder) {
  ExtendedRecordFields fields = {record.kind,
                                 Bytes(record.target.begin(), record.target.end()),
                                 Bytes(record.source.begin(), record.source.end()),
                                 record.newSize,
                                 record.newTime,
                                 record.sourceSize,
                                 record.sourceTime};
  std::vector<ExtendedOp> ops;
  for (const Piece& piece : record.pieces) {
    ops.push_back({piece.kind, piece.at, piece.length,
                   piece.kind == ExtendedRunKind::Copy ? nullptr : piece.bytes.data()});
  }
  Bytes bytes;
  AppendExtendedRecord(fields, ops, 6, &bytes, coder);
  return bytes;
}

Bytes EncodeExtendedBlock(const std::vector<ExtendedTestRecord>& records) {
  std::vector<Bytes> separate;
  for (const ExtendedTestRecord& record : records) {
    separate.push_back(EncodeExtendedRecord(record, StreamCoder::Lzma2));
  }
  Bytes package(kExtendedHeaderSize);
  WriteExtendedHead(static_cast<std::int32_t>(records.size()), package.data(),
                    kExtendedBlockVersion);
  ExtendedWriter writer;
  const bool joined = JoinExtendedBlock(separate, &writer, &package);
  EndExtendedWriter(&writer);
  return joined ? package : Bytes();
}

Bytes EncodeExtended(const std::vector<ExtendedTestRecord>& records) {
  // The lowest version that holds the records, as the package tool writes it.
  std::int32_t version = kExtendedFirstVersion;
  for (const ExtendedTestRecord& record : records) {
    version = std::max(version, ExtendedVersionOf(record.kind));
  }
  Bytes package(kExtendedHeaderSize);
  WriteExtendedHead(static_cast<std::int32_t>(records.size()), package.data(), version);
  for (const ExtendedTestRecord& record : records) {
    const Bytes bytes = EncodeExtendedRecord(record);
    package.insert(package.end(), bytes.begin(), bytes.end());
  }
  return package;
}

namespace {

std::uint32_t CrcOf(const Bytes& bytes) {
  return Crc32(0, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

}  // namespace

Bytes EncodeChecksumsV2(const Bytes& package, const std::vector<SumRow>& rows,
                        const Bytes& extended, const std::vector<SumRow>& extendedRows) {
  ChecksumTable table{};
  table.version = kChecksumVersionExtended;
  table.count = static_cast<std::int32_t>(rows.size());
  table.packageSize = static_cast<std::int32_t>(package.size());
  table.packageCrc = CrcOf(package);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    table.sourceCrc[r] = rows[r].hasSource ? CrcOf(rows[r].source) : 0;
    table.targetCrc[r] = CrcOf(rows[r].target);
  }
  table.extendedCount = static_cast<std::int32_t>(extendedRows.size());
  table.extendedSize = static_cast<std::int32_t>(extended.size());
  table.extendedCrc = CrcOf(extended);
  for (const SumRow& row : extendedRows) {
    table.extendedSourceCrc.push_back(row.hasSource ? CrcOf(row.source) : 0);
    table.extendedTargetCrc.push_back(CrcOf(row.target));
  }
  Bytes bytes(static_cast<std::size_t>(ChecksumTableByteCount(table)));
  WriteChecksumTable(table, bytes.data());
  return bytes;
}
