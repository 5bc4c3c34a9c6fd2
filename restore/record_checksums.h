// What a package's checksum table expects of one record, and the check of a source
// against it: in one pass over the source, its own CRC-32 and the CRC-32 of the target
// that the record's ops make of it, so that neither file is read again to know whether
// the rebuilt bytes will be the new file.
#pragma once

#include <cstdint>

#include "package/extended_package.h"
#include "restore/extended_buffers.h"
#include "ui/user_interface.h"

// Where the check of a large file shows how far it has got: the run's window and the name
// the user knows the file by. A null name shows nothing.
struct CheckShown {
  WindowHandle window = nullptr;
  const char* name = nullptr;
};

struct RecordChecksums {
  std::uint32_t source;     // the table's CRC-32 of the source
  std::uint32_t target;     // the table's CRC-32 of the target
  const std::uint8_t* ops;  // the record's op stream, to foresee the target
  std::int32_t opsLength;
  std::int32_t newSize;
  bool targetFits;  // the last source checked (or none) makes the expected target
  // An extended record's ops, in place of `ops`: its copies read the source anywhere,
  // through the run's buffers.
  const ExtendedRecord* extended = nullptr;
  ExtendedBuffers* buffers = nullptr;
  // Where the check of a large source shows its progress.
  CheckShown shown = {};
};

// Whether the first `size` bytes of `path` are the expected source; sets targetFits.
// False also when the file cannot be read whole.
bool SourceIsExpected(const char* path, std::int32_t size, RecordChecksums* sums);
// For a record without a source: whether its ops alone make the expected target.
bool TargetIsExpectedWithoutSource(RecordChecksums* sums);

// The CRC-32 of the first `size` bytes of `path` (as the checksum table holds it), read
// in chunks; false when the file cannot be opened or holds fewer bytes. A large file
// shows its progress as `shown` says.
bool FileCrc32(const char* path, std::int32_t size, std::uint32_t* crc, CheckShown shown = {});
