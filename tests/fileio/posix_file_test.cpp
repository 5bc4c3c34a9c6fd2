// The host's file layer where only POSIX can make a failure real: a device that is
// always full, an immutable file (which stops root too), exact file times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fileio/fileio.h"
#include "tests/fileio/fileio_fixture.h"
#include "ui/texts.h"

namespace {

class PosixFileLayer : public FileLayerTest {};

TEST_F(PosixFileLayer, AShortWriteFailsWithoutAMessage) {
  const Bytes data = PatternBytes(40000, 4);
  EXPECT_EQ(WriteWholeFile(window, "/dev/full", data.data(), 40000), 0);
  EXPECT_TRUE(ui.boxes.empty());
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
  EXPECT_EQ(WriteWholeFile(window, path.c_str(), data.data(), 10), 0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, kTextCannotOpenFile);
  EXPECT_EQ(ui.boxes[0].caption, path);
  EXPECT_EQ(ReadFileBytes(path), former);
  EXPECT_EQ(SetFileTimes(path.c_str(), 900000000, 900000000), -1);
  EXPECT_FALSE(RemoveFile(path.c_str()));
}

TEST_F(PosixFileLayer, TimesAreTakenAsSecondsSince1970Utc) {
  const std::string path = folder.file("target.dll");
  WriteFileBytes(path, PatternBytes(8, 1));
  ASSERT_EQ(SetFileTimes(path.c_str(), 849731578, 849731578), 0);
  EXPECT_EQ(FileModifiedTime(path), 849731578);
  EXPECT_EQ(FileAccessTime(path), 849731578);

  ASSERT_EQ(SetFileTimes(path.c_str(), 1000, 2000), 0);
  EXPECT_EQ(FileAccessTime(path), 1000);
  EXPECT_EQ(FileModifiedTime(path), 2000);
}

TEST_F(PosixFileLayer, TimesOutsideTheSigned32BitRangeReadAsMinusOne) {
  const std::string path = folder.file("old.dll");
  WriteFileWithTime(path, PatternBytes(8, 1), -86400);  // 1969
  FileStatus status;
  ASSERT_EQ(StatFile(path.c_str(), &status), 0);
  EXPECT_EQ(status.modifiedTime, -1);

  WriteFileWithTime(path, PatternBytes(8, 1), static_cast<std::int64_t>(INT32_MAX) + 86400);
  ASSERT_EQ(StatFile(path.c_str(), &status), 0);
  EXPECT_EQ(status.modifiedTime, -1);
}

}  // namespace
