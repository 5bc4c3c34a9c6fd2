// Whether a record is well formed, decided from the package alone.
#pragma once

#include <cstdint>

#include "package/record_problem.h"

struct RecordCheck {
  RecordProblem problem;
  std::int64_t packageOffset;  // where in the package the problem was found
};

// Checks the record that starts at `offset`: header and op stream inside the
// package, names terminated, sizes not negative, every op inside the stream,
// and the output between new size and new size + 100 with no copy past the
// source image. The first problem found is reported.
RecordCheck CheckRecord(const std::uint8_t* package, std::int32_t size, std::int32_t offset);

struct PackageCheckVisitor {
  // Called for every record found in package order (also those past the 100th).
  void (*onRecord)(void* context, std::int32_t index, std::int64_t offset,
                   const RecordCheck& check);
  void* context;
};

// Walks the whole package (all records, not only the first 100) and reports each one.
// Returns the number of malformed records. Stops after a record whose extent is unknown.
std::int32_t CheckPackage(const std::uint8_t* package, std::int32_t size,
                          const PackageCheckVisitor& visitor, std::int32_t* recordCount);
