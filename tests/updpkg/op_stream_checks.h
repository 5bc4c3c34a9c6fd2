// Checks on built op streams shared by the updpkg tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

struct ParsedOp {
  bool copy;
  std::int64_t count;
  std::int64_t start;  // output position
};

std::vector<ParsedOp> ParseOps(const std::uint8_t* stream, std::int64_t length);

// Runs the stream with ApplyDelta over the source (no source: null) and returns the first
// newSize bytes; fails the test when ApplyDelta reports a problem.
Bytes ApplyStream(const Bytes& stream, std::int64_t newSize, const Bytes* source,
                  std::int64_t* outputSize);

// Empty when the stream has the shipped package's block shape for this target; otherwise
// what is wrong.
std::string BlockShapeProblem(const std::uint8_t* stream, std::int64_t length, const Bytes& target,
                              bool hasSource);
