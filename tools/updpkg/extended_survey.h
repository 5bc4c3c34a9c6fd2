// What list, check and verify see of the extended package beside a package: its records
// read one by one, each rebuild's ops run to their end as the restorer runs them before
// it starts, and each problem with the record it belongs to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/extended_package.h"

struct ExtendedRow {
  std::int32_t index;
  std::int32_t offset;  // from the extended package's start
  ExtendedKind kind;
  RecordHeader header;            // names, sizes and times
  std::int32_t streamLengths[3];  // control, add, literal: compressed bytes
  StreamCoder coder;
  bool inBlock;  // its ops go on in the streams of the rebuild record before it
  // What running the ops made: bytes copied from the source, added to it, given literally.
  std::int64_t copiedBytes;
  std::int64_t addedBytes;
  std::int64_t literalBytes;
  std::int64_t ops;
  ExtendedProblem problem;  // of the ops; None for a record that is well formed
  // A record of a block whose earlier record is malformed cannot be read either: that
  // record's index (its own ops are not run), or -1.
  std::int32_t failedBefore;
};

struct ExtendedSurvey {
  bool present = false;
  std::string place;  // PACKAGE.ext, or the patcher's resource
  std::int64_t size = 0;
  // The record count its head gives (0 when the head cannot be read).
  std::int32_t count = 0;
  // The records the scan could read, in order: all of them when it ends well.
  std::vector<ExtendedRow> rows;
  // What stops the scan: a problem of the head (record -1), of record `scanRecord` that
  // cannot be read (rows.size()), or bytes after the last record (count).
  ExtendedProblem scanProblem = ExtendedProblem::None;
  std::int32_t scanRecord = -1;
  std::int64_t scanOffset = 0;
};

// `present` false: there is none.
ExtendedSurvey SurveyExtended(bool present, const std::string& place,
                              const std::vector<std::uint8_t>& bytes);

// Whether the restorer takes it: exactly when CheckExtendedPackage finds nothing.
bool ExtendedWellFormed(const ExtendedSurvey& survey);
// One line for each problem, with its record: "extended record 2 at offset 345: ...".
std::vector<std::string> ExtendedProblemLines(const ExtendedSurvey& survey);
// The number of problems: each record's own (the records of a block after a malformed
// one count with it), and the package's head as one.
std::int32_t ExtendedProblemCount(const ExtendedSurvey& survey);

// "rebuild", "folder", "retire".
const char* ExtendedKindName(ExtendedKind kind);
