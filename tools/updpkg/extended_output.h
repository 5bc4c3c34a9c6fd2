// The extended package being written (PACKAGE.ext): its head, then each record as it is
// made, checked as the restorer checks it before it is written; the record count goes
// into the head when the last is in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/extended_package.h"
#include "tools/updpkg/byte_source.h"
#include "tools/updpkg/tool_files.h"

struct ExtendedOutput {
  OutputFile file;
  bool begun = false;
  std::int32_t count = 0;
  std::int64_t size = 0;                         // bytes written, the head included
  std::uint32_t recordsCrc = 0;                  // of the bytes after the head
  std::int32_t version = kExtendedFirstVersion;  // the lowest that holds its records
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

// Writes the count into the head and closes the file (renamed later with PlaceOutput);
// `*crc` is the CRC-32 of the whole extended package.
bool FinishExtendedOutput(ExtendedOutput* output, std::uint32_t* crc, std::string* error);
