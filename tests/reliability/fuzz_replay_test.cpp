// Every committed fuzz input (the seed corpus and each input that once broke an
// invariant) through the fuzz targets' own checks, in the ordinary and the sanitizer
// builds, so that a fixed finding stays fixed without a fuzzing run.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "package/names.h"
#include "restore/paths.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/temp_folder.h"

namespace {

std::vector<std::string> Inputs(const std::string& target) {
  std::vector<std::string> files;
  const std::string root = UPD_FUZZ_FOLDER;
  for (const char* kind : {"/corpus/", "/regressions/"}) {
    const std::string folder = root + kind + target;
    if (!std::filesystem::is_directory(folder)) {
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      files.push_back(entry.path().string());
    }
  }
  return files;
}

TEST(FuzzReplay, PackageInputsKeepEveryInvariant) {
  const std::vector<std::string> files = Inputs("fuzz_package");
  ASSERT_FALSE(files.empty()) << "no committed inputs under " << UPD_FUZZ_FOLDER;
  for (const std::string& file : files) {
    const Bytes bytes = ReadFileBytes(file);
    EXPECT_EQ(CheckPackageBytes(bytes.data(), bytes.size()), "") << file;
  }
}

TEST(FuzzReplay, PathInputsKeepEveryInvariant) {
  const std::vector<std::string> files = Inputs("fuzz_paths");
  ASSERT_FALSE(files.empty()) << "no committed inputs under " << UPD_FUZZ_FOLDER;
  for (const std::string& file : files) {
    const Bytes bytes = ReadFileBytes(file);
    EXPECT_EQ(CheckPathBytes(bytes.data(), bytes.size()), "") << file;
  }
}

TEST(FuzzReplay, ChecksumTableInputsKeepEveryInvariant) {
  const std::vector<std::string> files = Inputs("fuzz_sums");
  ASSERT_FALSE(files.empty()) << "no committed inputs under " << UPD_FUZZ_FOLDER;
  for (const std::string& file : files) {
    const Bytes bytes = ReadFileBytes(file);
    EXPECT_EQ(CheckChecksumTableBytes(bytes.data(), bytes.size()), "") << file;
  }
}

// The package tool's cores: each committed input of the in-memory targets, and those of
// the whole-command targets that read the same bytes through files.
struct ToolReplay {
  const char* folder;
  std::string (*check)(const std::uint8_t*, std::size_t);
};

class ToolFuzzReplay : public ::testing::TestWithParam<ToolReplay> {};

TEST_P(ToolFuzzReplay, InputsKeepEveryInvariant) {
  const std::vector<std::string> files = Inputs(GetParam().folder);
  ASSERT_FALSE(files.empty()) << "no committed inputs for " << GetParam().folder;
  for (const std::string& file : files) {
    const Bytes bytes = ReadFileBytes(file);
    EXPECT_EQ(GetParam().check(bytes.data(), bytes.size()), "") << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, ToolFuzzReplay,
                         ::testing::Values(ToolReplay{"fuzz_pe", &CheckPeBytes},
                                           ToolReplay{"fuzz_patcher", &CheckPeBytes},
                                           ToolReplay{"fuzz_listing", &CheckListingBytes},
                                           ToolReplay{"fuzz_updpkg", &CheckListingBytes},
                                           ToolReplay{"fuzz_plan", &CheckPlanBytes}),
                         [](const ::testing::TestParamInfo<ToolReplay>& target) {
                           return std::string(target.param.folder);
                         });

// Found by fuzz_paths: a name ending in a separator made MakeBackupName append a "$"
// and its NUL one byte past a buffer sized for the name.
TEST(FuzzRegression, BackupNameOfANameEndingInASeparatorIsRefused) {
  for (const char* name : {"dir/", "dir\\", "/\x84//", "a\\b\\"}) {
    const std::size_t length = std::strlen(name);
    std::vector<char> out(length + 2, '#');
    EXPECT_FALSE(MakeBackupName(name, out.data(), static_cast<std::int32_t>(length + 1),
                                NameSeparators::Package, Cp932LeadByte))
        << name;
    EXPECT_EQ(out[length + 1], '#') << name;
  }
  char out[8];
  ASSERT_TRUE(MakeBackupName("dir/a", out, sizeof out, NameSeparators::Package, Cp932LeadByte));
  EXPECT_STREQ(out, "dir/$");
}

}  // namespace
