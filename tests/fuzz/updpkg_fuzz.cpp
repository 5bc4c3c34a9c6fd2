// Arbitrary bytes as a package file for the package tool: list (text and JSON), check,
// and verify against an empty folder. Their exit statuses must agree with the
// restorer's own validation of the same bytes (of the package they carry, when they are
// a program: fuzz_patcher starts from programs). From the first "UXPK" on, the bytes are
// the extended package beside the package (PACKAGE.ext).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "package/package_check.h"
#include "tests/fuzz/tool_harness.h"
#include "tools/builder/build_checksums.h"
#include "tools/updpkg/commands.h"
#include "tools/updpkg/package_input.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string folder;
std::string packagePath;
std::string extendedPath;

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "fuzz_updpkg: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string pattern = StartToolHarness();
  folder = pattern + "/folder";
  packagePath = pattern + "/package.upk";
  extendedPath = ExtendedPathBeside(packagePath);
  if (::mkdir(folder.c_str(), 0700) != 0) {
    std::perror("mkdir");
    std::exit(1);
  }
  return 0;
}

void WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    Broken("cannot write " + path);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* magic = static_cast<const std::uint8_t*>(::memmem(data, size, "UXPK", 4));
  const std::size_t packageSize = magic != nullptr ? static_cast<std::size_t>(magic - data) : size;
  WriteWhole(packagePath, data, packageSize);
  if (magic != nullptr) {
    WriteWhole(extendedPath, magic, size - packageSize);
  } else {
    ::unlink(extendedPath.c_str());
  }
  // A file with a program's headers is read as a patcher: the package is what it carries,
  // and a file beside it is not its extended package.
  PackageInput input;
  std::string problem;
  const bool carried = TakePackageInput(Bytes(data, data + packageSize), &input, &problem);
  if (!input.fromPatcher && magic != nullptr) {
    input.hasExtended = true;
    input.extended.assign(magic, data + size);
  }
  const int listed = carried ? ExpectedListStatus(input) : kExitProblems;
  const int checked = carried ? ExpectedCheckStatus(input) : kExitProblems;
  if (Quietly(RunCheckCommand, {packagePath}) != checked) {
    Broken("updpkg check disagrees with the restorer's validation");
  }
  if (Quietly(RunListCommand, {packagePath}) != listed) {
    Broken("updpkg list disagrees with the restorer's validation");
  }
  if (Quietly(RunListCommand, {"--json", packagePath}) != listed) {
    Broken("updpkg list --json disagrees with the restorer's validation");
  }
  const int verified = Quietly(RunVerifyCommand, {packagePath, folder});
  if (verified != kExitOk && verified != kExitProblems) {
    Broken("updpkg verify failed on a readable package and an existing folder");
  }
  if (listed != kExitOk && verified != kExitProblems) {
    Broken("updpkg verify passed a package that is malformed or whose table is not its own");
  }
  return 0;
}
