// The extended package being written (PACKAGE.ext): its head, then each record as it is
// made, checked as the restorer checks it before it is written; the record count goes
// into the head when the last is in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/extended_package.h"
#include "tools/builder/byte_source.h"
#include "tools/builder/tool_files.h"

// Small LZMA2 records are joined into blocks (package/extended_package.h) as they come:
// a record whose streams make at most kBlockRecordLimit bytes waits with the others of
// its block, and the block is written when the next would take it past kBlockLimit bytes
// of streams, when a larger record comes, or at the end. The bounds keep the builder's
// memory and the restorer's work to start a record inside a block (it runs the ops of
// those before it) small beside the files.
constexpr std::int64_t kBlockRecordLimit = std::int64_t{4} << 20;
constexpr std::int64_t kBlockLimit = std::int64_t{16} << 20;

struct ExtendedOutput {
  OutputFile file;
  bool begun = false;
  std::int32_t count = 0;                        // records taken, those waiting included
  std::int64_t size = 0;                         // bytes written, the head included
  std::uint32_t recordsCrc = 0;                  // of the bytes after the head
  std::int32_t version = kExtendedFirstVersion;  // the lowest that holds its records
  // The encoder that joins blocks (null: every record is written as it comes), the
  // records of the block being gathered, and their rebuilds' streams, decoded, one after
  // another.
  ExtendedWriter* joiner = nullptr;
  std::vector<std::vector<std::uint8_t>> waiting;
  std::vector<std::uint8_t> waitingStreams[3];
  std::int32_t waitingRebuilds = 0;
  // The blocks written, the rebuild records in them and the bytes they saved.
  std::int32_t blocks = 0;
  std::int32_t joinedRecords = 0;
  std::int64_t blockSaving = 0;
};

bool BeginExtendedOutput(const std::string& path, ExtendedOutput* output, std::string* error);

// A buffer for one record: room for a package head before it, so that the record can be
// checked as a package of its own without a copy.
void StartRecordBuffer(std::vector<std::uint8_t>* buffer);

// Checks the record in `buffer` (after its head room) as the restorer will and appends it;
// `source` and `target`, when both are whole in memory, are also rebuilt from it and
// compared. False with a message when the record is not right or cannot be written.
bool AppendCheckedRecord(ExtendedOutput* output, std::vector<std::uint8_t>* buffer,
                         const ByteSource* source, const ByteSource* target, std::string* error);

// Writes the block being gathered, joined where that makes it smaller; the caller does
// before its joiner goes. False with a message when it cannot be written.
bool FlushExtendedBlock(ExtendedOutput* output, std::string* error);

// Writes the count into the head and closes the file (renamed later with PlaceOutput);
// `*crc` is the CRC-32 of the whole extended package. Every block must have been flushed.
bool FinishExtendedOutput(ExtendedOutput* output, std::uint32_t* crc, std::string* error);
