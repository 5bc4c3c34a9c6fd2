// Arbitrary bytes as a patcher for the package tool, starting from real programs: the PE
// reader behind list, check and extract. A program without a package is refused by each
// command alike; from one with a package, extract writes exactly the bytes that check
// judged (and its table and extended package beside them), and check's judgement is the
// restorer's own validation of them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/package_check.h"
#include "tests/fuzz/tool_harness.h"
#include "tools/builder/build_checksums.h"
#include "tools/updpkg/commands.h"
#include "tools/updpkg/package_input.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string patcherPath;
std::string extractedPath;

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "fuzz_patcher: %s\n", what.c_str());
  std::abort();
}

Bytes ReadBack(const std::string& path) {
  Bytes bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    Broken("extract reported success but wrote no file");
  }
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    bytes.push_back(static_cast<std::uint8_t>(c));
  }
  std::fclose(file);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string pattern = StartToolHarness();
  patcherPath = pattern + "/patch.exe";
  extractedPath = pattern + "/extracted.upk";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(patcherPath.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    Broken("cannot write the patcher file");
  }
  PackageInput input;
  std::string problem;
  const bool carried = TakePackageInput(Bytes(data, data + size), &input, &problem);
  if (!input.fromPatcher) {
    return 0;  // a package file: fuzz_updpkg's ground
  }
  for (const std::string& path :
       {extractedPath, extractedPath + ".sum", ExtendedPathBeside(extractedPath)}) {
    ::unlink(path.c_str());
  }
  const int extracted = Quietly(RunExtractCommand, {patcherPath, "-o", extractedPath});
  if (!carried) {
    if (extracted != kExitProblems || Quietly(RunCheckCommand, {patcherPath}) != kExitProblems ||
        Quietly(RunListCommand, {patcherPath}) != kExitProblems) {
      Broken("a program without a package is not refused alike by extract, check and list");
    }
    if (::access(extractedPath.c_str(), F_OK) == 0) {
      Broken("extract wrote a file from a program without a package");
    }
    return 0;
  }
  if (extracted != kExitOk) {
    Broken("extract failed on a program whose package the reader found");
  }
  if (ReadBack(extractedPath) != input.package) {
    Broken("extract wrote other bytes than the package resource");
  }
  // What the patcher carries beside the package comes out beside it, and nothing else.
  struct Beside {
    std::string path;
    bool carried;
    const Bytes* bytes;
  };
  for (const Beside& beside :
       {Beside{extractedPath + ".sum", input.hasSums, &input.sums},
        Beside{ExtendedPathBeside(extractedPath), input.hasExtended, &input.extended}}) {
    if (beside.carried ? ReadBack(beside.path) != *beside.bytes
                       : ::access(beside.path.c_str(), F_OK) == 0) {
      Broken("extract wrote other files beside the package than the patcher carries");
    }
  }
  if (Quietly(RunCheckCommand, {patcherPath}) != ExpectedCheckStatus(input) ||
      Quietly(RunListCommand, {"--json", patcherPath}) != ExpectedListStatus(input)) {
    Broken("check or list of a patcher disagrees with the validation of its package");
  }
  return 0;
}
