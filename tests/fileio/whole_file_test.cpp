// ReadWholeFile and WriteWholeFile: chunking, the zero margin, short files, and what each
// failure is reported as. The file layer shows nothing itself: every test checks that.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "fileio/fileio.h"
#include "fileio/test_hooks.h"
#include "tests/fileio/fileio_fixture.h"

namespace {

// The margin of a SourceImage, which the restore asks for; any margin reads as zero.
constexpr std::int32_t kMargin = 100000;

// ReadWholeFile's block, or null with the problem in *problem.
unsigned char* ReadBlock(const std::string& path, std::int32_t size,
                         FileProblem* problem = nullptr) {
  // Starts null: callers tell a failed read by a null block, as the length and failure tests
  // check, and this keeps that true whatever ReadWholeFile leaves in it on failure.
  unsigned char* block = nullptr;
  // Always asks for kMargin bytes past `size`, so every successful read here can be checked for a
  // zeroed margin.
  const FileProblem result = ReadWholeFile(path.c_str(), size, kMargin, &block);
  if (problem != nullptr) {
    *problem = result;
  }
  return block;
}

// `size` may be less than `data` holds; the memory test writes 500 of its 1000 bytes this way.
FileProblem Write(const std::string& path, const Bytes& data, std::int32_t size) {
  return WriteWholeFile(path.c_str(), data.data(), size);
}

// Leaves a freed block of the same size full of 0xFF, so that a block handed out
// again without its margin cleared would show it.
void DirtyTheHeap(std::int64_t size) {
  // Same size as the block the read will ask for (size plus margin), so if the allocator hands
  // this freed block out again, a margin left uncleared shows as 0xFF bytes.
  unsigned char* block = AllocateBlock(size);
  // On failure ASSERT_NE returns from this helper only; the calling test goes on and fails on its
  // own checks.
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xFF, static_cast<std::size_t>(size));
  ReleaseBlock(block);
}

struct ChunkCase {
  const char* name;
  std::int32_t size;
  // The read or write calls expected, one for each whole or partial chunk of 32768: 200000 is six
  // chunks (196608) and a rest of 3392, so 7 calls; an empty file needs none.
  std::int32_t calls;
};

// Lets gtest name a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const ChunkCase& row, std::ostream* out) {
  *out << row.name;
}

class Chunking : public FileLayerTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(Chunking, ReadTakesTheFileInChunksAndZeroesTheMargin) {
  const ChunkCase c = GetParam();
  const std::string path = folder.file("source.bin");
  const Bytes contents = PatternBytes(static_cast<std::size_t>(c.size), 17);
  WriteFileBytes(path, contents);
  // Dirtied before the read, so a zero margin proves ReadWholeFile cleared it and did not just get
  // fresh zeroed memory.
  DirtyTheHeap(static_cast<std::int64_t>(c.size) + kMargin);

  unsigned char* block = ReadBlock(path, c.size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(BlockBytes(block, 0, c.size), contents);
  EXPECT_EQ(BlockBytes(block, c.size, c.size + kMargin),
            Bytes(static_cast<std::size_t>(kMargin), 0));
  ReleaseBlock(block);

  const TransferCounts counts = GetTransferCounts();
  EXPECT_EQ(counts.reads, c.calls);
  EXPECT_EQ(counts.writes, 0);
  // No chunk is larger than kTransferChunk, and a file smaller than a chunk goes in one call of
  // its own size: 32767 bytes give a largest chunk of 32767, an empty file 0.
  EXPECT_EQ(counts.largestChunk, std::min(c.size, kTransferChunk));
  // The file layer reports through its return value only; any box shown would be a message the
  // caller did not ask for.
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_P(Chunking, WriteGivesTheFileInChunks) {
  const ChunkCase c = GetParam();
  const std::string path = folder.file("target.bin");
  const Bytes contents = PatternBytes(static_cast<std::size_t>(c.size), 18);

  EXPECT_EQ(Write(path, contents, c.size), FileProblem::None);
  // Read back independently of ReadWholeFile, so the write is checked on the disk and not through
  // the layer's own reader.
  EXPECT_EQ(ReadFileBytes(path), contents);

  const TransferCounts counts = GetTransferCounts();
  EXPECT_EQ(counts.writes, c.calls);
  EXPECT_EQ(counts.reads, 0);
  EXPECT_EQ(counts.largestChunk, std::min(c.size, kTransferChunk));
  EXPECT_TRUE(ui.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Chunking,
    ::testing::Values(ChunkCase{"Empty", 0, 0}, ChunkCase{"OneByte", 1, 1},
                      ChunkCase{"OneByteShortOfAChunk", 32767, 1}, ChunkCase{"OneChunk", 32768, 1},
                      ChunkCase{"ChunkAndOne", 32769, 2}, ChunkCase{"TwoChunks", 65536, 2},
                      ChunkCase{"TwoChunksAndOne", 65537, 3},
                      ChunkCase{"SixChunksAndARest", 200000, 7}),
    [](const ::testing::TestParamInfo<ChunkCase>& row) { return std::string(row.param.name); });

// ---- reading a file whose length differs from the size -------------------------------

struct LengthCase {
  const char* name;
  std::int32_t fileSize;
  std::int32_t size;
};

void PrintTo(const LengthCase& row, std::ostream* out) {
  *out << row.name;
}

class ReadLength : public FileLayerTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ReadLength, OnlyTheFirstSizeBytesCountAndAShortFileFailsSilently) {
  const LengthCase c = GetParam();
  const std::string path = folder.file("source.bin");
  const Bytes contents = PatternBytes(static_cast<std::size_t>(c.fileSize), 5);
  WriteFileBytes(path, contents);

  FileProblem problem = FileProblem::None;
  unsigned char* block = ReadBlock(path, c.size, &problem);
  // A file at least `size` long succeeds and bytes past `size` are ignored: LongerFile holds 100
  // bytes but only the first 40 land in the block.
  if (c.fileSize >= c.size) {
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(problem, FileProblem::None);
    EXPECT_EQ(BlockBytes(block, 0, c.size), Bytes(contents.begin(), contents.begin() + c.size));
    EXPECT_EQ(BlockBytes(block, c.size, c.size + kMargin),
              Bytes(static_cast<std::size_t>(kMargin), 0));
    ReleaseBlock(block);
  } else {
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(problem, FileProblem::Short);
  }
  EXPECT_TRUE(ui.boxes.empty());
  // Whatever the outcome, the file was closed: it can be rewritten at once.
  EXPECT_EQ(Write(path, Bytes(1, 7), 1), FileProblem::None);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadLength,
                         ::testing::Values(LengthCase{"LongerFile", 100, 40},
                                           LengthCase{"LongerByAChunk", 70000, 32769},
                                           LengthCase{"OneByteShort", 39, 40},
                                           LengthCase{"OneByteShortInTheLastChunk", 65536, 65537},
                                           LengthCase{"ShortByAWholeChunk", 32768, 65536},
                                           LengthCase{"EmptyFile", 0, 1}),
                         [](const ::testing::TestParamInfo<LengthCase>& row) {
                           return std::string(row.param.name);
                         });

// ---- failures and what they are reported as ----------------------------------------------

TEST_F(FileLayerTest, ReadOfAMissingPathOrAFolderIsAnOpenProblem) {
  const std::string missing = folder.file("missing.dll");
  const std::string aFolder = folder.file("sub");
  // A folder at the path opens no better than a missing file; both are Open problems.
  std::filesystem::create_directory(aFolder);
  for (const std::string& path : {missing, aFolder}) {
    FileProblem problem = FileProblem::None;
    EXPECT_EQ(ReadBlock(path, 10, &problem), nullptr) << path;
    EXPECT_EQ(problem, FileProblem::Open) << path;
  }
  // An open that fails comes before any read call.
  EXPECT_EQ(GetTransferCounts().reads, 0);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(FileLayerTest, ReadWithoutMemoryIsAMemoryProblemAndClosesTheFile) {
  const std::string path = folder.file("source.bin");
  const Bytes contents = PatternBytes(1000, 3);
  WriteFileBytes(path, contents);

  // The allocation fails before any read, so the file is opened and closed without a byte
  // transferred.
  FailNextAllocation();
  FileProblem problem = FileProblem::None;
  EXPECT_EQ(ReadBlock(path, 1000, &problem), nullptr);
  EXPECT_EQ(problem, FileProblem::NoMemory);
  EXPECT_EQ(GetTransferCounts().reads, 0);

  // The file is no longer held (a write-denying open would refuse this), and the
  // hook failed one allocation only.
  EXPECT_EQ(Write(path, contents, 500), FileProblem::None);
  unsigned char* block = ReadBlock(path, 500);
  ASSERT_NE(block, nullptr);
  ReleaseBlock(block);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(FileLayerTest, WriteThatCannotOpenIsAnOpenProblemAndCreatesNothing) {
  const std::string folderInTheWay = folder.file("target.dll");
  std::filesystem::create_directory(folderInTheWay);
  // The parent folder does not exist; the write must not create it.
  const std::string inMissingFolder = folder.file("nowhere") + kFolderSeparator + "target.dll";
  const Bytes data = PatternBytes(64, 1);
  for (const std::string& path : {folderInTheWay, inMissingFolder}) {
    // Starts true so that the test sees WriteWholeFile clear it when nothing was created.
    bool created = true;
    EXPECT_EQ(WriteWholeFile(path.c_str(), data.data(), 64, &created), FileProblem::Open) << path;
    EXPECT_FALSE(created) << path;
  }
  EXPECT_EQ(GetTransferCounts().writes, 0);
  EXPECT_TRUE(ui.boxes.empty());
  // The folder in the way is left standing, not replaced by a file.
  EXPECT_TRUE(std::filesystem::is_directory(folderInTheWay));
  EXPECT_FALSE(FileExists(folder.file("nowhere")));
}

TEST_F(FileLayerTest, WriteOntoAReadOnlyFileKeepsItsContent) {
  const std::string path = folder.file("target.dll");
  const Bytes former = PatternBytes(5000, 9);
  WriteFileBytes(path, former);
  // With the file read-only, opening for writing fails before any truncation, so the former bytes
  // stay.
  ASSERT_TRUE(MakeFileReadOnly(path.c_str()));

  EXPECT_EQ(Write(path, PatternBytes(100, 10), 100), FileProblem::Open);
  EXPECT_EQ(ReadFileBytes(path), former);
  // No write call reaches a file that could not be opened.
  EXPECT_EQ(GetTransferCounts().writes, 0);
}

struct OverwriteCase {
  const char* name;
  std::int32_t existing;
  std::int32_t size;
};

void PrintTo(const OverwriteCase& row, std::ostream* out) {
  *out << row.name;
}

class Overwrite : public FileLayerTest, public ::testing::WithParamInterface<OverwriteCase> {};

// An existing file ends at exactly `size` bytes: 70000 bytes of 0xEE with 10 written leave 10,
// ToEmpty leaves none, and ShorterFile grows from 3 to 40000.
TEST_P(Overwrite, LeavesExactlySizeBytes) {
  const OverwriteCase c = GetParam();
  const std::string path = folder.file("target.dll");
  WriteFileBytes(path, Bytes(static_cast<std::size_t>(c.existing), 0xEE));
  const Bytes data = PatternBytes(static_cast<std::size_t>(c.size), 12);
  EXPECT_EQ(Write(path, data, c.size), FileProblem::None);
  EXPECT_EQ(ReadFileBytes(path), data);
  EXPECT_TRUE(ui.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, Overwrite,
                         ::testing::Values(OverwriteCase{"LongerFile", 70000, 10},
                                           OverwriteCase{"LongerByOneChunk", 65536, 32768},
                                           OverwriteCase{"ToEmpty", 10, 0},
                                           OverwriteCase{"EmptyOverEmpty", 0, 0},
                                           OverwriteCase{"ShorterFile", 3, 40000}),
                         [](const ::testing::TestParamInfo<OverwriteCase>& row) {
                           return std::string(row.param.name);
                         });

// Below zero or past INT32_MAX, AllocateBlock gives null rather than a block.
TEST(MemoryBlocks, NegativeAndOversizedRequestsYieldNull) {
  EXPECT_EQ(AllocateBlock(-1), nullptr);
  EXPECT_EQ(AllocateBlock(static_cast<std::int64_t>(INT32_MAX) + 1), nullptr);
  // Zero bytes is still a real block, not null, and must be released like any other.
  unsigned char* block = AllocateBlock(0);
  EXPECT_NE(block, nullptr);
  ReleaseBlock(block);
}

}  // namespace
