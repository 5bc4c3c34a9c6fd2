// The single file operations: status, set times, rename, delete, attributes and the
// current folder, each with the failures its callers rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "fileio/fileio.h"
#include "fileio/test_hooks.h"
#include "tests/fileio/fileio_fixture.h"

namespace {

class FileOperations : public FileLayerTest {};

TEST_F(FileOperations, StatFileReportsSizeAndTimeOfAFileAndFindsAFolder) {
  const std::string path = folder.file("a1.txt");
  WriteFileBytes(path, PatternBytes(1234, 1));
  ASSERT_TRUE(SetFileTimes(path.c_str(), 849731578, 849731578));
  FileStatus status{-5, -5};
  ASSERT_TRUE(StatFile(path.c_str(), &status));
  EXPECT_EQ(status.size, 1234);
  EXPECT_EQ(status.modifiedTime, 849731578);

  const std::string sub = folder.file("sub");
  std::filesystem::create_directory(sub);
  status = {-5, -5};
  EXPECT_TRUE(StatFile(sub.c_str(), &status));
  EXPECT_EQ(status.size, 0);  // a folder has no size of its own, as on Windows
}

TEST_F(FileOperations, StatFileFailsForMissingNamesAndWildcards) {
  WriteFileBytes(folder.file("a1.txt"), PatternBytes(10, 1));
  // Each wildcard would match a1.txt if it reached a directory look-up.
  for (const char* name : {"missing.txt", "a?.txt", "a*", "*", "*.txt", "a1.txt*"}) {
    FileStatus status;
    EXPECT_FALSE(StatFile(folder.file(name).c_str(), &status)) << name;
  }
}

class TimeRoundTrip : public FileLayerTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(TimeRoundTrip, StatFileReportsTheTimeThatWasSet) {
  const std::string path = folder.file("target.dll");
  WriteFileBytes(path, PatternBytes(16, 2));
  ASSERT_TRUE(SetFileTimes(path.c_str(), GetParam(), GetParam()));
  FileStatus status;
  ASSERT_TRUE(StatFile(path.c_str(), &status));
  EXPECT_EQ(status.modifiedTime, GetParam());
}

// Each case named by the UTC time it sets, as Utc19961204_203258.
std::string UtcName(const ::testing::TestParamInfo<std::int32_t>& row) {
  const std::time_t time = row.param;
  char name[32];
  std::strftime(name, sizeof name, "Utc%Y%m%d_%H%M%S", std::gmtime(&time));
  return name;
}

// From early 1970 to early 2038, and the shipped package's 1996 time stamps.
INSTANTIATE_TEST_SUITE_P(Times, TimeRoundTrip,
                         ::testing::Values(2 * 86400, 849731578, 868000000, 1500000000, 2000000000,
                                           INT32_MAX - 86400),
                         UtcName);

TEST_F(FileOperations, SetFileTimesFailsAndChangesNothingWhenItCannot) {
  const std::string path = folder.file("target.dll");
  WriteFileBytes(path, PatternBytes(16, 2));
  ASSERT_TRUE(SetFileTimes(path.c_str(), 900000000, 900000000));

  EXPECT_FALSE(SetFileTimes(path.c_str(), -1, -1));
  EXPECT_FALSE(SetFileTimes(folder.file("missing.dll").c_str(), 950000000, 950000000));
  EXPECT_FALSE(FileExists(folder.file("missing.dll")));

  ASSERT_TRUE(MakeFileReadOnly(path.c_str()));
  EXPECT_FALSE(SetFileTimes(path.c_str(), 950000000, 950000000));

  FileStatus status;
  ASSERT_TRUE(StatFile(path.c_str(), &status));
  EXPECT_EQ(status.modifiedTime, 900000000);

  ASSERT_TRUE(ClearFileAttributes(path.c_str()));
  EXPECT_TRUE(SetFileTimes(path.c_str(), 950000000, 950000000));
  ASSERT_TRUE(StatFile(path.c_str(), &status));
  EXPECT_EQ(status.modifiedTime, 950000000);
}

TEST_F(FileOperations, RenameMovesAFileButNeverOntoAnExistingName) {
  const std::string from = folder.file("old.dll");
  const std::string to = folder.file("$ld.dll");
  const Bytes fromBytes = PatternBytes(300, 1);
  const Bytes toBytes = PatternBytes(200, 2);
  WriteFileBytes(from, fromBytes);
  WriteFileBytes(to, toBytes);

  EXPECT_FALSE(RenameFile(from.c_str(), to.c_str()));
  EXPECT_EQ(ReadFileBytes(from), fromBytes);
  EXPECT_EQ(ReadFileBytes(to), toBytes);

  EXPECT_FALSE(RenameFile(folder.file("missing.dll").c_str(), folder.file("x.dll").c_str()));
  EXPECT_FALSE(FileExists(folder.file("x.dll")));

  ASSERT_TRUE(RemoveFile(to.c_str()));
  EXPECT_TRUE(RenameFile(from.c_str(), to.c_str()));
  EXPECT_FALSE(FileExists(from));
  EXPECT_EQ(ReadFileBytes(to), fromBytes);
}

TEST_F(FileOperations, AReadOnlyFileIsDeletedOnlyAfterItsAttributesAreCleared) {
  const std::string path = folder.file("$ackup.dll");
  WriteFileBytes(path, PatternBytes(50, 3));
  ASSERT_TRUE(MakeFileReadOnly(path.c_str()));

  EXPECT_FALSE(RemoveFile(path.c_str()));
  EXPECT_TRUE(FileExists(path));

  EXPECT_TRUE(ClearFileAttributes(path.c_str()));
  EXPECT_TRUE(RemoveFile(path.c_str()));
  EXPECT_FALSE(FileExists(path));

  EXPECT_FALSE(RemoveFile(path.c_str()));
}

// The engine clears whatever stands at a backup name before it deletes it; a folder
// standing there is not the engine's to change, and nothing deletes it.
TEST_F(FileOperations, AFolderKeepsItsAttributesAndIsNeverDeletedAsAFile) {
  const std::string path = folder.file("$older");
  ASSERT_TRUE(std::filesystem::create_directory(path));
  const std::string kept = path + kFolderSeparator + "kept";
  WriteFileBytes(kept, PatternBytes(20, 4));
  EXPECT_FALSE(ClearFileAttributes(path.c_str()));
  EXPECT_FALSE(RemoveFile(path.c_str()));
  EXPECT_EQ(ReadFileBytes(kept), PatternBytes(20, 4));
}

TEST_F(FileOperations, FlushFileFlushesAWrittenFileAndFailsForAMissingOne) {
  const std::string path = folder.file("target.dat");
  WriteFileBytes(path, PatternBytes(5000, 5));
  EXPECT_TRUE(FlushFile(path.c_str()));
  EXPECT_FALSE(FlushFile(folder.file("missing.dat").c_str()));
  // The test hook fails the second flush from now, once.
  FailNextFlush(1);
  EXPECT_TRUE(FlushFile(path.c_str()));
  EXPECT_FALSE(FlushFile(path.c_str()));
  EXPECT_TRUE(FlushFile(path.c_str()));
  EXPECT_EQ(ReadFileBytes(path), PatternBytes(5000, 5));
}

TEST_F(FileOperations, ARenamedReadOnlyFileStaysReadOnly) {
  // The engine moves a source to its backup name and later clears it before the delete.
  const std::string from = folder.file("src.dll");
  const std::string to = folder.file("$rc.dll");
  WriteFileBytes(from, PatternBytes(50, 3));
  ASSERT_TRUE(MakeFileReadOnly(from.c_str()));
  ASSERT_TRUE(RenameFile(from.c_str(), to.c_str()));
  EXPECT_FALSE(RemoveFile(to.c_str()));
  EXPECT_TRUE(ClearFileAttributes(to.c_str()));
  EXPECT_TRUE(RemoveFile(to.c_str()));
}

// Changes into a folder for one test and back.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& target)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(target);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

TEST_F(FileOperations, GetCurrentFolderGivesTheFolderWithoutATrailingSeparator) {
  const std::filesystem::path expected = std::filesystem::canonical(folder.path());
  InFolder in(expected);
  char buffer[kFolderBufferSize];
  ASSERT_TRUE(GetCurrentFolder(buffer, kFolderBufferSize));
  EXPECT_EQ(std::filesystem::path(buffer), expected);
  const std::size_t length = std::strlen(buffer);
  ASSERT_GT(length, 1u);
  EXPECT_NE(buffer[length - 1], kFolderSeparator);

  // A buffer too small for the folder is left as it was.
  char small[4] = {'k', 'e', 'e', 'p'};
  EXPECT_FALSE(GetCurrentFolder(small, 4));
  EXPECT_EQ(std::string(small, 4), "keep");
}

TEST_F(FileOperations, GetCurrentFolderAtARootKeepsItsSeparator) {
  const std::filesystem::path root = std::filesystem::canonical(folder.path()).root_path();
  InFolder in(root);
  char buffer[kFolderBufferSize];
  ASSERT_TRUE(GetCurrentFolder(buffer, kFolderBufferSize));
  EXPECT_EQ(std::string(buffer), root.string());
  EXPECT_EQ(buffer[std::strlen(buffer) - 1], kFolderSeparator);
}

}  // namespace
