// What can be wrong with one record of a package, found before any file is touched.
#pragma once

#include <cstdint>
#include <string>

enum class RecordProblem {
  None,
  HeaderPastEnd,           // fewer than 536 bytes left for the header
  NegativeOpStreamLength,  // op-stream length below 0
  OpStreamPastEnd,         // the op stream runs past the package's end
  TargetNameUnterminated,  // no NUL in the 256-byte target-name field
  SourceNameUnterminated,  // no NUL in the 256-byte source-name field
  EmptyTargetName,         // nothing to write to
  NegativeNewSize,
  NegativeSourceSize,  // a record with a source that expects a negative size
  OpHeadPastEnd,       // an op's 5-byte head runs past the stream's end
  LiteralDataPastEnd,  // a literal op's data runs past the stream's end
  NegativeLiteralCount,
  OutputPastLimit,         // output would reach new size + 100
  CopyPastSourceCapacity,  // a copy op would read at or past the source image's capacity
  OutputShort,             // the ops end below the new size
};

// One sentence a person can read, in English (for the package tool).
const char* DescribeRecordProblem(RecordProblem problem);

// "record N (offset X): what is wrong (at package offset Y)": a malformed record as upd
// and updpkg report it. `offset` is where the record starts, `problemOffset` where the
// problem was found.
std::string FormatRecordProblem(std::int32_t index, std::int64_t offset, RecordProblem problem,
                                std::int64_t problemOffset);
