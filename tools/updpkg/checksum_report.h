// What list, check and verify say about the checksum table beside a package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/checksum_table.h"

struct PackageSums {
  std::string path;     // where the table was looked for: PACKAGE.sum
  bool present;         // a file is there
  bool bound;           // and it is the table of this package (and of its extended package)
  std::string problem;  // why it is not
  ChecksumTable table;
  bool carried = false;  // the resource of a patcher, not a file beside the package
};

// Whether `bytes` are a table of `package` and of `extended`, the extended package beside
// it (null: none), as the restorer binds them: a version 2 table needs its extended
// package, an extended package a version 2 table. False with the reason (English).
bool SumsBindPackages(const std::vector<std::uint8_t>& bytes,
                      const std::vector<std::uint8_t>& package,
                      const std::vector<std::uint8_t>* extended, ChecksumTable* table,
                      std::string* reason);

// The table PACKAGE.sum beside a package file.
PackageSums FindPackageSums(const std::string& packagePath,
                            const std::vector<std::uint8_t>& package,
                            const std::vector<std::uint8_t>* extended);
// The table a patcher carries (its resource "RCSUM"), when `present`.
PackageSums CarriedPackageSums(const std::string& patcherPath, bool present,
                               const std::vector<std::uint8_t>& table,
                               const std::vector<std::uint8_t>& package,
                               const std::vector<std::uint8_t>* extended);

// list: the table's rows after the records; false when a table is there that upd would
// refuse.
bool PrintChecksumList(const PackageSums& sums);
// list --json: the value of the "checksums" member.
void PrintChecksumJson(const PackageSums& sums);
// check: one line; false when a table is there that upd would refuse.
bool PrintChecksumCheck(const PackageSums& sums);

// A record's row in the table: of the fixed package or of the extended package.
struct SumRowIndex {
  bool extended;
  std::int32_t row;
};
std::uint32_t SourceCrcOf(const ChecksumTable& table, SumRowIndex index);
std::uint32_t TargetCrcOf(const ChecksumTable& table, SumRowIndex index);

// verify: the line for file `name` at `path` (the source of a record, or the file an
// extended record retires, as `role` says), which passed the check of size and time:
// with a table, whether its contents are those of the row. False when they are not (or
// cannot be read).
bool PrintSourceContents(const PackageSums& sums, SumRowIndex index, const char* role,
                         const std::string& path, const char* name, std::int32_t size);
