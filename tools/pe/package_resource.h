// The package's place in the program: resource type "RCBIN", name "Quillfj", language
// 1041 (Japanese).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/pe/pe_image.h"

constexpr char kPackageResourceType[] = "RCBIN";
constexpr char kPackageResourceName[] = "Quillfj";
constexpr std::uint16_t kPackageResourceLanguage = 1041;

// Whether `program` is a 32-bit Windows program that holds the package resource.
PeStatus CheckPackageProgram(const std::uint8_t* program, std::size_t size);

// A copy of `program` that carries `package` as its package resource.
PeStatus EmbedPackageResource(const std::uint8_t* program, std::size_t size,
                              const std::uint8_t* package, std::uint32_t packageSize,
                              std::vector<std::uint8_t>* output);
