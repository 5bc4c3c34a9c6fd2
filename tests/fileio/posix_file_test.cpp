// The host's file layer where only POSIX can make a failure real: a device that is
// always full, an immutable file (which stops root too), exact file times.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fileio/fileio.h"
#include "fileio/test_hooks.h"
#include "tests/fileio/fileio_fixture.h"

namespace {

class PosixFileLayer : public FileLayerTest {};

TEST_F(PosixFileLayer, AShortWriteIsAShortProblem) {
  const Bytes data = PatternBytes(40000, 4);
  EXPECT_EQ(WriteWholeFile("/dev/full", data.data(), 40000), FileProblem::Short);
  // The first chunk failed; nothing more was tried.
  EXPECT_EQ(GetTransferCounts().writes, 1);
}

// Marks a file immutable for the life of the guard; false when the file system or the
// user cannot (then the test has nothing to show).
class Immutable {
 public:
  explicit Immutable(const std::string& path) : path_(path) {
    set_ = std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~Immutable() {
    if (set_) {
      [[maybe_unused]] const int ignored = std::system(("chattr -i '" + path_ + "'").c_str());
    }
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool set() const { return set_; }

 private:
  std::string path_;
  bool set_ = false;
};

TEST_F(PosixFileLayer, AnImmutableTargetRefusesEvenRootAndKeepsItsContent) {
  const std::string path = folder.file("target.dll");
  const Bytes former = PatternBytes(3000, 5);
  WriteFileBytes(path, former);
  Immutable guard(path);
  if (!guard.set()) {
    GTEST_SKIP() << "chattr +i is not available here";
  }
  const Bytes data = PatternBytes(10, 6);
  EXPECT_EQ(WriteWholeFile(path.c_str(), data.data(), 10), FileProblem::Open);
  EXPECT_EQ(ReadFileBytes(path), former);
  EXPECT_FALSE(SetFileTimes(path.c_str(), 900000000, 900000000));
  EXPECT_FALSE(RemoveFile(path.c_str()));
}

TEST_F(PosixFileLayer, TimesAreTakenAsSecondsSince1970Utc) {
  const std::string path = folder.file("target.dll");
  WriteFileBytes(path, PatternBytes(8, 1));
  ASSERT_TRUE(SetFileTimes(path.c_str(), 849731578, 849731578));
  EXPECT_EQ(FileModifiedTime(path), 849731578);
  EXPECT_EQ(FileAccessTime(path), 849731578);

  ASSERT_TRUE(SetFileTimes(path.c_str(), 1000, 2000));
  EXPECT_EQ(FileAccessTime(path), 1000);
  EXPECT_EQ(FileModifiedTime(path), 2000);
}

TEST_F(PosixFileLayer, TimesOutsideTheSigned32BitRangeReadAsMinusOne) {
  const std::string path = folder.file("old.dll");
  WriteFileWithTime(path, PatternBytes(8, 1), -86400);  // 1969
  FileStatus status;
  ASSERT_TRUE(StatFile(path.c_str(), &status));
  EXPECT_EQ(status.modifiedTime, -1);

  WriteFileWithTime(path, PatternBytes(8, 1), static_cast<std::int64_t>(INT32_MAX) + 86400);
  ASSERT_TRUE(StatFile(path.c_str(), &status));
  EXPECT_EQ(status.modifiedTime, -1);
}

// A link at a backup name must not lend its mode change to the file it points at,
// which may lie outside the product folder.
TEST_F(PosixFileLayer, ClearingAttributesNeverFollowsALink) {
  TempFolder outside;
  const std::string target = outside.file("elsewhere.txt");
  WriteFileBytes(target, PatternBytes(10, 7));
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  const std::string link = folder.file("$.dll");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(ClearFileAttributes(link.c_str()));
  struct stat info;
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
}

// Names on the host are bytes: two spellings are two files, and the check that keeps
// the engine from deleting the file it just wrote must see them as two.
TEST_F(PosixFileLayer, PathsAreTheSameOnlyWhenTheirBytesAre) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } const cases[] = {
      {"/p/Abc.dat", "/p/Abc.dat", true},
      {"/p/$bc.dat", "/p/$BC.dat", false},
      {"/p/abc.dat", "/p/ABC.DAT", false},
      {"/p/a", "/p/a/", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SamePath(c.a, c.b), c.same) << c.a << " ~ " << c.b;
  }
}

// The identity of a file, not its spelling: the check that keeps a record from writing
// over its own backup must see a link as the file it leads to.
TEST_F(PosixFileLayer, SameFileFollowsHardAndSymbolicLinks) {
  const std::string file = folder.file("$uill.exe");
  const std::string other = folder.file("other.exe");
  const std::string hard = folder.file("hard.exe");
  const std::string soft = folder.file("soft.exe");
  WriteFileBytes(file, PatternBytes(16, 1));
  WriteFileBytes(other, PatternBytes(16, 1));
  ASSERT_EQ(::link(file.c_str(), hard.c_str()), 0);
  ASSERT_EQ(::symlink("$uill.exe", soft.c_str()), 0);
  EXPECT_TRUE(SameFile(file.c_str(), file.c_str()));
  EXPECT_TRUE(SameFile(hard.c_str(), file.c_str()));
  EXPECT_TRUE(SameFile(soft.c_str(), file.c_str()));
  EXPECT_FALSE(SameFile(other.c_str(), file.c_str()));
  EXPECT_FALSE(SameFile(folder.file("missing.exe").c_str(), folder.file("missing.exe").c_str()));
}

}  // namespace
