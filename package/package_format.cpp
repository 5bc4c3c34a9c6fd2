#include "package/package_format.h"

#include <climits>
#include <cstring>

namespace {

bool HeaderInside(std::int32_t size, std::int32_t offset) {
  return offset >= 0 && static_cast<std::int64_t>(offset) + kRecordHeaderSize <= size;
}

// Copies a name field up to its NUL; a field without one is cut at 255 bytes so the
// copy is always a string, and the caller learns that the field was malformed.
bool CopyName(const std::uint8_t* field, char* name) {
  const void* nul = std::memchr(field, 0, kNameFieldSize);
  const std::size_t length =
      nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field)
          : static_cast<std::size_t>(kNameFieldSize - 1);
  std::memcpy(name, field, length);
  name[length] = '\0';
  return nul != nullptr;
}

}  // namespace

void ScanPackage(const std::uint8_t* package, std::int32_t size, RecordTable* table) {
  table->offsets[0] = 0;
  table->count = 0;
  if (size <= 0) {
    return;
  }
  while (table->count < kMaxRecords) {
    const std::int32_t offset = table->offsets[table->count];
    table->count += 1;
    // A record whose extent cannot be known (header outside the package, negative
    // op-stream length) is the last one counted: what follows it is not a record.
    // It fails its own check later, with a message, and nothing reads past the end.
    if (!HeaderInside(size, offset)) {
      return;
    }
    const std::int32_t length = ReadInt32LE(package + offset + kOpStreamLengthOffset);
    if (length < 0) {
      return;
    }
    const std::int64_t next = static_cast<std::int64_t>(offset) + kRecordHeaderSize + length;
    // The next offset is stored before it is compared, so after the last record the
    // slot past the count holds the package's end.
    if (table->count < kMaxRecords && next <= INT32_MAX) {
      table->offsets[table->count] = static_cast<std::int32_t>(next);
    }
    if (next >= size) {
      return;
    }
  }
}

bool ReadRecordHeader(const std::uint8_t* package, std::int32_t size, std::int32_t offset,
                      RecordHeader* header) {
  if (!HeaderInside(size, offset)) {
    return false;
  }
  const std::uint8_t* record = package + offset;
  header->targetNameTerminated = CopyName(record + kTargetNameOffset, header->targetName);
  header->newSize = ReadInt32LE(record + kNewSizeOffset);
  header->newTime = ReadInt32LE(record + kNewTimeOffset);
  header->sourceNameTerminated = CopyName(record + kSourceNameOffset, header->sourceName);
  header->sourceSize = ReadInt32LE(record + kSourceSizeOffset);
  header->sourceTime = ReadInt32LE(record + kSourceTimeOffset);
  header->opStreamLength = ReadInt32LE(record + kOpStreamLengthOffset);
  return true;
}

std::int64_t SourceImageCapacity(const RecordHeader& header) {
  if (!HasSource(header)) {
    return kSourceImageMargin;
  }
  return static_cast<std::int64_t>(header.sourceSize) + kSourceImageMargin;
}
