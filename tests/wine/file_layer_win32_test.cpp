// The Windows file layer on a real Win32 implementation: the runtime's time stamps,
// the read-only attribute, MoveFileA's refusal of an existing name, the chunked
// transfers, the sharing of the read open, and the current folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/test_hooks.h"
#include "restore/restore_run.h"
#include "restore/restore_state.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

// The margin of a SourceImage, which the restore asks for.
constexpr std::int32_t kMargin = 100000;

// The last-write time as the file system keeps it, in exact seconds since 1970 UTC.
std::int64_t RawModifiedTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    return INT64_MIN;
  }
  ULARGE_INTEGER ticks;
  ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
  ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
  constexpr std::uint64_t kTicksPerSecond = 10000000;
  constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600;
  return static_cast<std::int64_t>(ticks.QuadPart / kTicksPerSecond - kSecondsFrom1601To1970);
}

struct TimeCase {
  const char* name;
  std::int32_t time;
};

void PrintTo(const TimeCase& row, std::ostream* out) {
  *out << row.name;
}

class TimeRoundTrip : public ::testing::TestWithParam<TimeCase> {};

// What _utime sets, _stat reports; and the value differs from the file system's
// exact UTC time by whole hours under two days at most, which the source check absorbs.
TEST_P(TimeRoundTrip, StatReportsWhatUtimeSet) {
  TempFolder folder;
  const std::string path = folder.file("stamped.dat");
  WriteFileBytes(path, PatternBytes(100, 1));
  ASSERT_TRUE(SetFileTimes(path.c_str(), GetParam().time, GetParam().time));

  FileStatus status = {-1, -1};
  ASSERT_TRUE(StatFile(path.c_str(), &status));
  EXPECT_EQ(status.size, 100);
  EXPECT_EQ(status.modifiedTime, GetParam().time);

  const std::int64_t offset = status.modifiedTime - RawModifiedTime(path);
  EXPECT_EQ(offset % 3600, 0) << "offset " << offset;
  EXPECT_LT(offset < 0 ? -offset : offset, 48 * 3600) << "offset " << offset;
  const char* zone = std::getenv("TZ");
  std::printf("time convention: TZ=%s, %s: stamp - file-system UTC = %lld s\n",
              zone != nullptr ? zone : "(unset)", GetParam().name, static_cast<long long>(offset));
}

// A target is stamped through the handle that wrote it: the time it gets must be exactly
// what _utime by name would have given it, in every zone the runtime knows.
TEST_P(TimeRoundTrip, AnOpenTargetGetsTheTimeUtimeWouldGive) {
  TempFolder folder;
  const std::string byName = folder.file("by-name.dat");
  const std::string byHandle = folder.file("by-handle.dat");
  WriteFileBytes(byName, PatternBytes(100, 1));
  ASSERT_TRUE(SetFileTimes(byName.c_str(), GetParam().time, GetParam().time));

  bool created = false;
  const StreamFile target = OpenStreamTarget(byHandle.c_str(), &created);
  ASSERT_NE(target, kNoStream);
  ASSERT_TRUE(StreamWrite(target, PatternBytes(100, 1).data(), 100));
  EXPECT_TRUE(SetStreamTimes(target, GetParam().time, GetParam().time));
  EXPECT_TRUE(FlushStream(target));
  CloseStream(target);

  EXPECT_EQ(RawModifiedTime(byHandle), RawModifiedTime(byName));
  FileStatus status = {-1, -1};
  ASSERT_TRUE(StatFile(byHandle.c_str(), &status));
  EXPECT_EQ(status.modifiedTime, GetParam().time);
  // Closed for good: nothing holds the file any more.
  EXPECT_TRUE(RemoveFile(byHandle.c_str()));
}

INSTANTIATE_TEST_SUITE_P(
    Times, TimeRoundTrip,
    ::testing::Values(TimeCase{"Nov1996", 848176378},    // 1996-11-16 20:32:58 UTC
                      TimeCase{"Jul1996", 837894778},    // 1996-07-13 20:32:58 UTC
                      TimeCase{"Jan2001", 978307200},    // 2001-01-01 00:00:00 UTC
                      TimeCase{"Jan2038", 2145916800}),  // 2038-01-01 00:00:00 UTC
    [](const ::testing::TestParamInfo<TimeCase>& row) { return std::string(row.param.name); });

TEST(TimeStamps, NegativeTimeIsRefusedAndChangesNothing) {
  TempFolder folder;
  const std::string path = folder.file("old.dat");
  WriteFileWithTime(path, PatternBytes(10, 2), 900000000);
  EXPECT_FALSE(SetFileTimes(path.c_str(), -5, -5));
  FileStatus status;
  ASSERT_TRUE(StatFile(path.c_str(), &status));
  EXPECT_EQ(status.modifiedTime, 900000000);
}

TEST(TimeStamps, MissingFileIsRefused) {
  TempFolder folder;
  EXPECT_FALSE(SetFileTimes(folder.file("none.dat").c_str(), 900000000, 900000000));
}

class ReadOnlyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path = folder.file("locked.dat");
    WriteFileWithTime(path, original, 900000000);
    ASSERT_TRUE(MakeFileReadOnly(path.c_str()));
    ASSERT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  }
  TempFolder folder;
  std::string path;
  const Bytes original = PatternBytes(5000, 3);
};

TEST_F(ReadOnlyFile, SetFileTimesFailsAndKeepsTheTime) {
  EXPECT_FALSE(SetFileTimes(path.c_str(), 950000000, 950000000));
  FileStatus status;
  ASSERT_TRUE(StatFile(path.c_str(), &status));
  EXPECT_EQ(status.modifiedTime, 900000000);
}

TEST_F(ReadOnlyFile, WriteWholeFileCannotOpenItAndKeepsTheContent) {
  const Bytes replacement = PatternBytes(100, 4);
  EXPECT_EQ(WriteWholeFile(path.c_str(), replacement.data(), 100), FileProblem::Open);
  EXPECT_EQ(ReadFileBytes(path), original);
}

TEST_F(ReadOnlyFile, DeleteCallsRefuseItUntilTheAttributesAreCleared) {
  EXPECT_FALSE(RemoveFile(path.c_str()));
  EXPECT_TRUE(FileExists(path));
  EXPECT_TRUE(ClearFileAttributes(path.c_str()));
  EXPECT_TRUE(RemoveFile(path.c_str()));
  EXPECT_FALSE(FileExists(path));
}

TEST(Rename, AnExistingNameIsNeverReplaced) {
  TempFolder folder;
  const std::string from = folder.file("source.dat");
  const std::string to = folder.file("$ource.dat");
  WriteFileBytes(from, PatternBytes(300, 5));
  WriteFileBytes(to, PatternBytes(200, 6));
  EXPECT_FALSE(RenameFile(from.c_str(), to.c_str()));
  EXPECT_EQ(ReadFileBytes(from), PatternBytes(300, 5));
  EXPECT_EQ(ReadFileBytes(to), PatternBytes(200, 6));

  ASSERT_TRUE(RemoveFile(to.c_str()));
  EXPECT_TRUE(RenameFile(from.c_str(), to.c_str()));
  EXPECT_EQ(ReadFileBytes(to), PatternBytes(300, 5));
  EXPECT_FALSE(FileExists(from));
  EXPECT_FALSE(RenameFile(from.c_str(), folder.file("other.dat").c_str()));
}

struct ChunkCase {
  const char* name;
  std::int32_t size;
  std::int32_t chunks;
  std::int32_t largest;
};

void PrintTo(const ChunkCase& row, std::ostream* out) {
  *out << row.name;
}

class Chunking : public ::testing::TestWithParam<ChunkCase> {};

// Whole-file transfers through _lread and _lwrite never hand over more than 32768 bytes.
TEST_P(Chunking, BothDirectionsCutTheSizeAlike) {
  TempFolder folder;
  const std::string path = folder.file("chunked.dat");
  const Bytes data = PatternBytes(static_cast<std::size_t>(GetParam().size), 7);
  ScriptedUi& ui = InstallScriptedUi();

  ResetTransferCounts();
  ASSERT_EQ(WriteWholeFile(path.c_str(), data.data(), GetParam().size), FileProblem::None);
  EXPECT_EQ(GetTransferCounts().writes, GetParam().chunks);
  EXPECT_EQ(GetTransferCounts().largestChunk, GetParam().largest);
  EXPECT_EQ(ReadFileBytes(path), data);

  ResetTransferCounts();
  unsigned char* image = nullptr;
  ASSERT_EQ(ReadWholeFile(path.c_str(), GetParam().size, kMargin, &image), FileProblem::None);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(GetTransferCounts().reads, GetParam().chunks);
  EXPECT_EQ(GetTransferCounts().largestChunk, GetParam().largest);
  EXPECT_EQ(Bytes(image, image + GetParam().size), data);
  std::int32_t nonZeroInMargin = 0;
  for (std::int32_t i = 0; i < kMargin; ++i) {
    nonZeroInMargin += image[GetParam().size + i] != 0 ? 1 : 0;
  }
  EXPECT_EQ(nonZeroInMargin, 0);
  ReleaseBlock(image);
  EXPECT_TRUE(ui.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, Chunking,
                         ::testing::Values(ChunkCase{"Empty", 0, 0, 0},
                                           ChunkCase{"OneByte", 1, 1, 1},
                                           ChunkCase{"OneChunk", 32768, 1, 32768},
                                           ChunkCase{"ChunkAndOne", 32769, 2, 32768},
                                           ChunkCase{"TwoChunks", 65536, 2, 32768},
                                           ChunkCase{"FourAndRest", 140000, 5, 32768}),
                         [](const ::testing::TestParamInfo<ChunkCase>& row) {
                           return std::string(row.param.name);
                         });

TEST(WholeFile, WritingOverALongerFileLeavesExactlyTheNewBytes) {
  TempFolder folder;
  const std::string path = folder.file("shrink.dat");
  WriteFileBytes(path, PatternBytes(70000, 8));
  const Bytes data = PatternBytes(40000, 9);
  ASSERT_EQ(WriteWholeFile(path.c_str(), data.data(), 40000), FileProblem::None);
  EXPECT_EQ(ReadFileBytes(path), data);
}

TEST(WholeFile, ShortFileIsAShortRead) {
  TempFolder folder;
  const std::string path = folder.file("short.dat");
  WriteFileBytes(path, PatternBytes(40000, 10));
  unsigned char* image = nullptr;
  EXPECT_EQ(ReadWholeFile(path.c_str(), 40001, kMargin, &image), FileProblem::Short);
  EXPECT_EQ(image, nullptr);
}

// OF_SHARE_DENY_WRITE: the read open fails while another program may write the file.
TEST(WholeFile, ReadIsRefusedWhileAnotherHandleWrites) {
  TempFolder folder;
  const std::string path = folder.file("busy.dat");
  WriteFileBytes(path, PatternBytes(1000, 11));
  const HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  unsigned char* image = nullptr;
  EXPECT_EQ(ReadWholeFile(path.c_str(), 1000, kMargin, &image), FileProblem::Open);
  CloseHandle(writer);

  ASSERT_EQ(ReadWholeFile(path.c_str(), 1000, kMargin, &image), FileProblem::None);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Bytes(image, image + 1000), PatternBytes(1000, 11));
  ReleaseBlock(image);
}

TEST(Status, FindsAFileHeldOpenWithoutSharingButNoWildcards) {
  TempFolder folder;
  const std::string path = folder.file("held.dat");
  WriteFileBytes(path, PatternBytes(1234, 12));
  const HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  FileStatus status = {-1, -1};
  EXPECT_TRUE(StatFile(path.c_str(), &status));
  EXPECT_EQ(status.size, 1234);
  CloseHandle(holder);
  EXPECT_FALSE(StatFile(folder.file("held.*").c_str(), &status));
  EXPECT_FALSE(StatFile(folder.file("held.da?").c_str(), &status));
  EXPECT_FALSE(StatFile(folder.file("none.dat").c_str(), &status));
}

// Blocks follow the GlobalAlloc convention: a moveable block, locked once, whose
// handle GlobalHandle finds again from the pointer.
TEST(MemoryBlocks, AreLockedMoveableGlobalBlocks) {
  unsigned char* block = AllocateBlock(100100);
  ASSERT_NE(block, nullptr);
  const HGLOBAL handle = GlobalHandle(block);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(static_cast<void*>(handle), static_cast<void*>(block));
  EXPECT_GE(GlobalSize(handle), 100100u);
  EXPECT_EQ(GlobalFlags(handle) & GMEM_LOCKCOUNT, 1u);
  std::memset(block, 0xA5, 100100);
  ReleaseBlock(block);

  EXPECT_EQ(AllocateBlock(-1), nullptr);
  FailNextAllocation();
  EXPECT_EQ(AllocateBlock(16), nullptr);
  unsigned char* next = AllocateBlock(16);
  EXPECT_NE(next, nullptr);
  ReleaseBlock(next);
}

class CurrentFolder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(GetCurrentDirectoryA(sizeof saved, saved), 0u); }
  void TearDown() override { SetCurrentDirectoryA(saved); }
  char saved[MAX_PATH];
};

TEST_F(CurrentFolder, AtADriveRootEndsInItsBackslash) {
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  char folder[kFolderBufferSize] = "unchanged";
  ASSERT_TRUE(GetCurrentFolder(folder, kFolderBufferSize));
  EXPECT_STREQ(folder, "C:\\");
  char base[kBaseFolderSize];
  ASSERT_TRUE(GetInitialBaseFolder(nullptr, base));
  EXPECT_STREQ(base, "C:\\\\");
}

TEST_F(CurrentFolder, ElsewhereHasNoTrailingBackslash) {
  TempFolder temp;
  ASSERT_TRUE(SetCurrentDirectoryA(temp.path().c_str()));
  char folder[kFolderBufferSize];
  ASSERT_TRUE(GetCurrentFolder(folder, kFolderBufferSize));
  EXPECT_EQ(std::string(folder), temp.path());
  char base[kBaseFolderSize];
  ASSERT_TRUE(GetInitialBaseFolder(nullptr, base));
  EXPECT_EQ(std::string(base), temp.path() + "\\");
  ASSERT_TRUE(SetCurrentDirectoryA(saved));
}

TEST_F(CurrentFolder, ABufferTooSmallIsLeftUnchanged) {
  TempFolder temp;
  ASSERT_TRUE(SetCurrentDirectoryA(temp.path().c_str()));
  char folder[8] = "keep";
  EXPECT_FALSE(GetCurrentFolder(folder, sizeof folder));
  EXPECT_STREQ(folder, "keep");
  ASSERT_TRUE(SetCurrentDirectoryA(saved));
}

// Windows names are one file under every spelling of their case, letters beyond ASCII
// included: the check that keeps the engine from deleting the file it just wrote must
// see them as one.
TEST(SamePath, ComparesWithoutRegardToCaseAsWindowsDoes) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } const cases[] = {
      {"C:\\p\\Abc.dat", "c:\\P\\aBC.DAT", true},
      {"C:\\p\\$bc.dat", "C:\\p\\$BC.dat", true},
      {"C:\\p\\ａｂｃ.dat", "C:\\p\\ＡＢＣ.dat", true},  // full-width letters
      {"C:\\p\\表.dat", "C:\\p\\表.DAT", true},
      {"C:\\p\\a.dat", "C:\\p\\b.dat", false},
      {"C:\\p\\a", "C:\\p\\a\\", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SamePath(c.a, c.b), c.same) << c.a << " ~ " << c.b;
  }
}

// One file under every spelling Windows gives it: a trailing dot or blank, another case,
// the short name. The record restore relies on it to see a target that names its own
// backup.
TEST(SameFile, EverySpellingOfOneFileIsThatFile) {
  TempFolder folder;
  const std::string file = folder.file("$uillfern-main.exe");
  const std::string other = folder.file("quillfern-main.exe");
  WriteFileBytes(file, PatternBytes(10, 1));
  WriteFileBytes(other, PatternBytes(10, 1));
  char shortPath[MAX_PATH];
  const DWORD shortLength = GetShortPathNameA(file.c_str(), shortPath, sizeof shortPath);
  ASSERT_GT(shortLength, 0u);
  ASSERT_LT(shortLength, sizeof shortPath);
  ASSERT_NE(std::string(shortPath), file) << "no short name to try";
  for (const std::string& spelling :
       {file, file + ".", file + " ", folder.file("$UILLFERN-MAIN.EXE"), std::string(shortPath)}) {
    EXPECT_TRUE(SameFile(spelling.c_str(), file.c_str())) << spelling;
  }
  EXPECT_FALSE(SameFile(other.c_str(), file.c_str()));
  EXPECT_FALSE(SameFile(folder.file("missing.exe").c_str(), folder.file("missing.exe").c_str()));
}

}  // namespace

namespace {

// One run per folder: a folder is claimed once, under every spelling of its name, and two
// folders are two claims, on the system's drive as on a drive of the host's (Z:).
TEST(ClaimFolder, OneClaimAFolderWhateverItsSpellingAndOneForEachFolder) {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string hostFolder(self, length);
  hostFolder.resize(hostFolder.find_last_of('\\') + 1);
  TempFolder first;
  TempFolder second;
  TempFolder third;
  ASSERT_TRUE(CreateDirectoryA((hostFolder + "claimed-a").c_str(), nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(CreateDirectoryA((hostFolder + "claimed-b").c_str(), nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  const std::vector<std::string> folders = {first.path() + "\\", second.path() + "\\",
                                            third.path() + "\\", hostFolder + "claimed-a\\",
                                            hostFolder + "claimed-b\\"};
  std::vector<FolderClaim> claims;
  for (const std::string& folder : folders) {
    FolderClaim claim = kNoClaim;
    EXPECT_EQ(ClaimFolder(folder.c_str(), &claim), ClaimResult::Held) << folder;
    claims.push_back(claim);
  }
  char shortPath[MAX_PATH];
  const DWORD shortLength = GetShortPathNameA(first.path().c_str(), shortPath, sizeof shortPath);
  ASSERT_GT(shortLength, 0u);
  std::string upper = second.path();
  for (char& c : upper) {
    c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  for (const std::string& spelling :
       {std::string(shortPath) + "\\", upper + "\\", folders[2] + "."}) {
    FolderClaim claim = kNoClaim;
    EXPECT_EQ(ClaimFolder(spelling.c_str(), &claim), ClaimResult::Busy) << spelling;
    EXPECT_EQ(claim, kNoClaim);
  }
  for (FolderClaim claim : claims) {
    ReleaseFolder(claim);
  }
  FolderClaim again = kNoClaim;
  EXPECT_EQ(ClaimFolder(folders[0].c_str(), &again), ClaimResult::Held);
  ReleaseFolder(again);
  RemoveDirectoryA((hostFolder + "claimed-a").c_str());
  RemoveDirectoryA((hostFolder + "claimed-b").c_str());
}

}  // namespace
