#include "app/console/built_in_package.h"

// The upd the kit installs carries no package: it restores only the one it is given.
extern const std::uint8_t kBuiltInPackage[] = {0};
extern const std::int32_t kBuiltInPackageSize = 0;
extern const std::uint8_t kBuiltInChecksums[] = {0};
extern const std::int32_t kBuiltInChecksumsSize = 0;
extern const std::uint8_t kBuiltInExtended[] = {0};
extern const std::int32_t kBuiltInExtendedSize = 0;
