// The products of the end-to-end tests: for each case its files, old and new, and the
// package that turns one into the other. The package generator writes the packages
// that the case programs carry; the tests lay out the old files and check the new.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/extended_builder.h"
#include "tests/support/package_builder.h"

struct ProductFile {
  std::string name;
  Bytes oldBytes;  // empty with hasSource false: the file is new
  bool hasSource;
  std::int32_t oldTime;
  Bytes newBytes;
  std::int32_t newTime;
};

struct E2eCase {
  std::string name;  // the program is upd_<name>.exe, its package <name>.upk
  std::vector<ProductFile> files;
  // The extended package beside it, <name>.upk.ext, when any of these is there: the
  // folders it makes, then the files it rebuilds (their data moved, or new), then the
  // files it retires (their old bytes and time; gone afterwards).
  std::vector<std::string> folders = {};
  std::vector<ProductFile> movedFiles = {};
  std::vector<ProductFile> retiredFiles = {};
  // Its first record of an unknown kind: the program refuses it whole.
  bool extendedDamaged = false;
};

// Every case, in a fixed order; looked up by name.
const std::vector<E2eCase>& E2eCases();
const E2eCase& FindE2eCase(const std::string& name);
Bytes PackageOf(const E2eCase& product);
bool HasExtended(const E2eCase& product);
Bytes ExtendedPackageOf(const E2eCase& product);
