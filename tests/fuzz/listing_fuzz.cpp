// Arbitrary bytes as what the package tool's list and check read, surveyed in memory.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = CheckListingBytes(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_listing: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
