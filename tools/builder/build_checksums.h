// The checksum table of a package that updpkg made or reads, and where it lives beside
// a package file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/checksum_table.h"
#include "tools/builder/package_build.h"

// PACKAGE.sum: where upd looks for the table of the package file PACKAGE.
std::string ChecksumPathBeside(const std::string& packagePath);

// The table of the package a build just wrote, from what the build read: version 2, bound
// to the extended package too, when the build made one.
ChecksumTable ChecksumsOfBuild(const BuildReport& report);

std::vector<std::uint8_t> ChecksumTableBytes(const ChecksumTable& table);

// Whether `bytes` are a table of `package`; false with the reason (English) otherwise.
bool ChecksumsBind(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& package,
                   ChecksumTable* table, std::string* reason);
