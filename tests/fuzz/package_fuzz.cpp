// Arbitrary bytes as a package: scan, validation, and the delta run into exactly
// sized images, which must agree with the validation and with a byte-wise reference.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = CheckPackageBytes(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_package: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
