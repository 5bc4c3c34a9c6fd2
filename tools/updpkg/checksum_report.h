// What list, check and verify say about the checksum table beside a package file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/checksum_table.h"

struct PackageSums {
  std::string path;     // where the table was looked for: PACKAGE.sum
  bool present;         // a file is there
  bool bound;           // and it is the table of this package
  std::string problem;  // why it is not
  ChecksumTable table;
  bool carried = false;  // the resource of a patcher, not a file beside the package
};

PackageSums FindPackageSums(const std::string& packagePath,
                            const std::vector<std::uint8_t>& package);
// The table a patcher carries (its resource "RCSUM"), when `present`.
PackageSums CarriedPackageSums(const std::string& patcherPath, bool present,
                               const std::vector<std::uint8_t>& table,
                               const std::vector<std::uint8_t>& package);

// list: the table's rows after the records; false when a table is there that upd would
// refuse.
bool PrintChecksumList(const PackageSums& sums);
// list --json: the value of the "checksums" member.
void PrintChecksumJson(const PackageSums& sums);
// check: one line; false when a table is there that upd would refuse.
bool PrintChecksumCheck(const PackageSums& sums);

// verify: the line for source `name` of record `row` at `path`, which passed the check of
// size and time: with a table, whether its contents are those the record was made from.
// False when they are not (or cannot be read).
bool PrintSourceContents(const PackageSums& sums, std::int32_t row, const std::string& path,
                         const char* name, std::int32_t size);
