// The package built into upd, generated at build time from the package file.
#pragma once

#include <cstdint>

extern const std::uint8_t kBuiltInPackage[];
extern const std::int32_t kBuiltInPackageSize;
// Its checksum table (package/checksum_table.h); a size of 0 when it has none.
extern const std::uint8_t kBuiltInChecksums[];
extern const std::int32_t kBuiltInChecksumsSize;
// Its extended package (package/extended_package.h); a size of 0 when it has none.
extern const std::uint8_t kBuiltInExtended[];
extern const std::int32_t kBuiltInExtendedSize;
