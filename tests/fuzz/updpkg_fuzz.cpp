// Arbitrary bytes as a package file for the package tool: list (text and JSON), check,
// and verify against an empty folder. Their exit statuses must agree with the
// restorer's own validation of the same bytes (of the package they carry, when they are
// a program: fuzz_patcher starts from programs).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "package/package_check.h"
#include "tests/fuzz/tool_harness.h"
#include "tools/updpkg/build_checksums.h"
#include "tools/updpkg/commands.h"
#include "tools/updpkg/package_input.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string folder;
std::string packagePath;

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "fuzz_updpkg: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string pattern = StartToolHarness();
  folder = pattern + "/folder";
  packagePath = pattern + "/package.upk";
  if (::mkdir(folder.c_str(), 0700) != 0) {
    std::perror("mkdir");
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(packagePath.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    Broken("cannot write the package file");
  }
  // A file with a program's headers is read as a patcher: the package is what it carries.
  PackageInput input;
  std::string problem;
  const bool carried = TakePackageInput(Bytes(data, data + size), &input, &problem);
  std::int32_t records = 0;
  const std::int32_t malformed =
      carried ? CheckPackage(input.package.data(), static_cast<std::int32_t>(input.package.size()),
                             {nullptr, nullptr}, &records)
              : 1;
  // A table a patcher carries must be the package's own, or list and check say so.
  ChecksumTable table;
  std::string tableProblem;
  const bool tableFits =
      !input.hasSums || ChecksumsBind(input.sums, input.package, &table, &tableProblem);
  const int expected = malformed == 0 && tableFits ? kExitOk : kExitProblems;
  if (Quietly(RunCheckCommand, {packagePath}) != expected) {
    Broken("updpkg check disagrees with the restorer's validation");
  }
  if (Quietly(RunListCommand, {packagePath}) != expected) {
    Broken("updpkg list disagrees with the restorer's validation");
  }
  if (Quietly(RunListCommand, {"--json", packagePath}) != expected) {
    Broken("updpkg list --json disagrees with the restorer's validation");
  }
  const int verified = Quietly(RunVerifyCommand, {packagePath, folder});
  if (verified != kExitOk && verified != kExitProblems) {
    Broken("updpkg verify failed on a readable package and an existing folder");
  }
  if (malformed > 0 && verified != kExitProblems) {
    Broken("updpkg verify passed a malformed package");
  }
  return 0;
}
