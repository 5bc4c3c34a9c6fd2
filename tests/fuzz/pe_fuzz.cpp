// Arbitrary bytes as a program: the PE reader, its resources and the embedding of a
// package, in memory.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = CheckPeBytes(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_pe: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
