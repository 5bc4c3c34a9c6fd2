// The package's place in a program file, as package/package_resource_names.h names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "package/package_resource_names.h"
#include "tools/pe/pe_image.h"

// Whether `program` is a 32-bit Windows program that holds the package resource.
PeStatus CheckPackageProgram(const std::uint8_t* program, std::size_t size);

// Whether `program` carries a resource of `type` under the patcher's name and language.
bool CarriesPatcherResource(const std::uint8_t* program, std::size_t size, const char* type);

// A copy of `program` that carries `package` as its package resource.
PeStatus EmbedPackageResource(const std::uint8_t* program, std::size_t size,
                              const std::uint8_t* package, std::uint32_t packageSize,
                              std::vector<std::uint8_t>* output);

// A copy of `program` that carries `package` and beside it `sums`, its checksum table, or
// no table at all when `sumsSize` is 0 (one the program carried is taken out).
PeStatus EmbedPatcherResources(const std::uint8_t* program, std::size_t size,
                               const std::uint8_t* package, std::uint32_t packageSize,
                               const std::uint8_t* sums, std::uint32_t sumsSize,
                               std::vector<std::uint8_t>* output);
