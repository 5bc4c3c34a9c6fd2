// Every committed input of fuzz_extended (its corpus, and each input that once broke an
// invariant) through the target's own checks, in the ordinary and the sanitizer builds:
// a fixed finding stays fixed without a fuzzing run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(ExtendedFuzzReplay, EveryCommittedInputKeepsEveryInvariant) {
  std::size_t inputs = 0;
  for (const char* kind : {"/corpus/", "/regressions/"}) {
    const std::string folder = std::string(UPD_FUZZ_FOLDER) + kind + "fuzz_extended";
    if (!std::filesystem::is_directory(folder)) {
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const Bytes bytes = ReadFileBytes(entry.path().string());
      EXPECT_EQ(CheckExtendedBytes(bytes.data(), bytes.size()), "") << entry.path();
      inputs += 1;
    }
  }
  ASSERT_GT(inputs, 0u) << "no committed inputs under " << UPD_FUZZ_FOLDER;
}

}  // namespace
