// Arbitrary bytes as two folders' listings, --map pairs and what reading each file gives:
// the build's plan of records, folders and retired files, in memory.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = CheckPlanBytes(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_plan: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
