// Writes the package of every end-to-end case into a folder: <case>.upk, and its
// extended package <case>.upk.ext where it has one.
#include <cstdio>
#include <string>

#include "tests/wine/e2e_cases.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: e2e_packages FOLDER\n");
    return 64;
  }
  for (const E2eCase& product : E2eCases()) {
    const std::string path = std::string(argv[1]) + "\\" + product.name + ".upk";
    try {
      WriteFileBytes(path, PackageOf(product));
      if (HasExtended(product)) {
        WriteFileBytes(path + ".ext", ExtendedPackageOf(product));
      }
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "%s\n", failure.what());
      return 1;
    }
  }
  return 0;
}
