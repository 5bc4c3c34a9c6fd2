// Extended packages for tests, written with the package's own writer, and the version 2
// checksum tables that cover them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/extended_package.h"
#include "tests/support/package_builder.h"

// A piece of a new file told against its source: a copy of source bytes from anywhere,
// an add (source bytes plus differences, modulo 256), or literal bytes.
struct Piece {
  ExtendedRunKind kind;
  std::int64_t at;      // source offset (copy, add)
  std::int32_t length;  // copy: the bytes copied
  Bytes bytes;          // add: the differences; literal: the bytes
};
Piece CopyPiece(std::int64_t at, std::int32_t length);
Piece AddPiece(std::int64_t at, const Bytes& differences);
Piece LiteralPiece(const Bytes& bytes);

// The bytes the pieces make of `source`.
Bytes Assemble(const Bytes& source, const std::vector<Piece>& pieces);

struct ExtendedTestRecord {
  ExtendedKind kind;
  std::string target;  // the file rebuilt, or the folder made
  std::string source;  // the file rebuilt from (empty: none), or the file retired
  std::int32_t newSize;
  std::int32_t newTime;
  std::int32_t sourceSize;
  std::int32_t sourceTime;
  std::vector<Piece> pieces;
};

// A record that rebuilds `target` from `source` (empty name: none) by the pieces; its new
// size is what they make.
ExtendedTestRecord ExtendedRebuild(const std::string& target, std::int32_t newTime,
                                   const std::string& sourceName, const Bytes& source,
                                   std::int32_t sourceTime, const std::vector<Piece>& pieces);
ExtendedTestRecord ExtendedFolder(const std::string& name);
ExtendedTestRecord ExtendedRetire(const std::string& name, const Bytes& bytes, std::int32_t time);
// A folder the release drops.
ExtendedTestRecord ExtendedDropFolder(const std::string& name);

Bytes EncodeExtendedRecord(const ExtendedTestRecord& record, StreamCoder coder = StreamCoder::Zlib);
Bytes EncodeExtended(const std::vector<ExtendedTestRecord>& records);
// The records as one block, as the package tool joins small LZMA2 records (version 4).
Bytes EncodeExtendedBlock(const std::vector<ExtendedTestRecord>& records);

// The version 2 checksum table of `package` and `extended`: the fixed records' rows, then
// the extended records' (a folder: no bytes; a file retired: its bytes as the source).
Bytes EncodeChecksumsV2(const Bytes& package, const std::vector<SumRow>& rows,
                        const Bytes& extended, const std::vector<SumRow>& extendedRows);
