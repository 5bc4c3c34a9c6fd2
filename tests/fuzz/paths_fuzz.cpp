// Arbitrary CP932 bytes as folder, package name and chosen path: joining, backup
// names, the split of a chosen path and the safe-name test, into exactly sized buffers.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = CheckPathBytes(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_paths: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
