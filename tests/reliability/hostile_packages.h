// Packages made to do harm or to break the reader: names that climb out of the start
// folder or name another drive, names without their NUL, more than 100 records, sizes
// near 2^31, negative sizes, lengths and counts. Shared by the engine's tests and the
// tests of the upd program.
#pragma once

#include <string>
#include <vector>

#include "tests/reliability/reliability_world.h"

struct HostileCase {
  std::string name;
  Bytes package;
  // Every box the engine shows before its final one (a refused record's own box, then
  // the continue prompt, answered Yes).
  std::vector<Box> boxes;
  // Files the run writes into the start folder (the records that are not hostile).
  std::vector<std::string> written;
  std::int32_t attempted;
  // upd refuses the whole file before touching anything (exit 66).
  bool malformed;
};

// The cases aim at the outside folder, by relative and by absolute path.
std::vector<HostileCase> HostileCases(const std::string& outside);
// Their names, for naming the tests before any folder exists.
std::string HostileCaseName(std::size_t index);
std::size_t HostileCaseCount();
