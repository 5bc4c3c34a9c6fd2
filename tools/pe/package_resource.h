// The package's place in a program file, as package/package_resource_names.h names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "package/package_resource_names.h"
#include "tools/pe/pe_image.h"

// Whether `program` is a 32-bit Windows program that holds the package resource.
PeStatus CheckPackageProgram(const std::uint8_t* program, std::size_t size);

// A copy of `program` that carries `package` as its package resource.
PeStatus EmbedPackageResource(const std::uint8_t* program, std::size_t size,
                              const std::uint8_t* package, std::uint32_t packageSize,
                              std::vector<std::uint8_t>* output);
