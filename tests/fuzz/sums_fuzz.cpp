// Arbitrary bytes as a checksum table and the package it is bound to.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = CheckChecksumTableBytes(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_sums: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
