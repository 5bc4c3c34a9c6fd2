// A file of 300 MiB whose data moved, rebuilt by the real upd from an extended package
// with its checksum table: the process never holds the file, only its window, its
// inflaters and its buffers, so its peak memory stays far below the file's size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "package/checksum_table.h"
#include "package/extended_package.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr std::int32_t kOldTime = 1000000000;
constexpr std::int32_t kNewTime = 1100000000;
constexpr std::int32_t kBlock = 1 << 20;
constexpr std::int32_t kBlocks = 300;
// The bound: a tenth of the file, and many times what the restore needs.
constexpr long kPeakLimitKiB = 64 * 1024;

Bytes Block(std::int32_t index) {
  return PatternBytes(kBlock, static_cast<std::uint32_t>(1000 + index));
}

struct UpdRun {
  bool exited = false;
  int status = -1;
  long peakKiB = 0;  // the child's maximum resident set size
  std::string printed;
};

// Runs upd with the arguments, its input empty and its output into a file, and takes its
// resource usage as it is reaped.
UpdRun RunUpd(const std::vector<std::string>& arguments, const std::string& outputPath) {
  UpdRun run;
  const pid_t child = ::fork();
  if (child == 0) {
    const int input = ::open("/dev/null", O_RDONLY);
    const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 ||
        ::dup2(output, 2) < 0) {
      ::_exit(127);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(UPD_PROGRAM));
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::execv(UPD_PROGRAM, argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
    return run;
  }
  run.exited = WIFEXITED(status);
  run.status = WEXITSTATUS(status);
  run.peakKiB = usage.ru_maxrss;
  const Bytes printed = ReadFileBytes(outputPath);
  run.printed.assign(printed.begin(), printed.end());
  return run;
}

// The CRC-32 and size of a file read in pieces.
bool FileCrc(const std::string& path, std::uint32_t* crc, std::int64_t* size) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  std::vector<std::uint8_t> piece(kBlock);
  *crc = 0;
  *size = 0;
  for (std::size_t got; (got = std::fread(piece.data(), 1, piece.size(), file)) > 0;) {
    *crc = Crc32(*crc, piece.data(), static_cast<std::int64_t>(got));
    *size += static_cast<std::int64_t>(got);
  }
  std::fclose(file);
  return true;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(LargeFile, A300MiBFileWhoseDataMovedIsRebuiltInBoundedMemory) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers' own memory hides the program's";
  }
  TempFolder work;
  TempFolder product;
  const std::string source = product.file("big.dat");

  // The old file, block by block, with its CRC-32 on the way.
  std::uint32_t sourceCrc = 0;
  {
    std::FILE* file = std::fopen(source.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (std::int32_t i = 0; i < kBlocks; ++i) {
      const Bytes block = Block(i);
      ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
      sourceCrc = Crc32(sourceCrc, block.data(), kBlock);
    }
    ASSERT_EQ(std::fclose(file), 0);
    ASSERT_TRUE(SetFileTimes(source.c_str(), kOldTime, kOldTime));
  }

  // The new file: the blocks in reverse order, every tenth changed a little (an add), a
  // literal before every fiftieth. Its CRC-32 comes from the pieces, never from the file.
  ExtendedWriter writer;
  StartExtendedWriter(&writer, 6);
  std::uint32_t targetCrc = 0;
  std::int64_t newSize = 0;
  Bytes differences(kBlock, 0);
  differences[10] = 1;
  differences[kBlock / 2] = 0x80;
  for (std::int32_t k = 0; k < kBlocks; ++k) {
    const std::int32_t i = kBlocks - 1 - k;
    const std::int64_t at = static_cast<std::int64_t>(i) * kBlock;
    if (k % 50 == 0) {
      const Bytes literal = PatternBytes(4096, static_cast<std::uint32_t>(k));
      WriteExtendedOp(&writer, {ExtendedRunKind::Literal, 0, 4096, literal.data()});
      targetCrc = Crc32(targetCrc, literal.data(), 4096);
      newSize += 4096;
    }
    Bytes block = Block(i);
    if (k % 10 == 3) {
      WriteExtendedOp(&writer, {ExtendedRunKind::Add, at, kBlock, differences.data()});
      for (std::int32_t b = 0; b < kBlock; ++b) {
        block[static_cast<std::size_t>(b)] =
            static_cast<std::uint8_t>(block[static_cast<std::size_t>(b)] + differences[b]);
      }
    } else {
      WriteExtendedOp(&writer, {ExtendedRunKind::Copy, at, kBlock, nullptr});
    }
    targetCrc = Crc32(targetCrc, block.data(), kBlock);
    newSize += kBlock;
  }
  const std::vector<std::uint8_t> name = {'b', 'i', 'g', '.', 'd', 'a', 't'};
  Bytes extended(kExtendedHeaderSize);
  WriteExtendedHead(1, extended.data());
  FinishExtendedRecord(&writer,
                       {ExtendedKind::Rebuild, name, name, static_cast<std::int32_t>(newSize),
                        kNewTime, kBlock * kBlocks, kOldTime},
                       &extended);
  EndExtendedWriter(&writer);
  ASSERT_LT(extended.size(), 1u << 20) << "the moved blocks should cost almost nothing";

  const std::string package = work.file("big.upk");
  WriteFileBytes(package, {});
  WriteFileBytes(package + ".ext", extended);
  // The table makes the run read the source whole, and every copy of the foresight, before
  // it writes: that too through the window.
  ChecksumTable table{};
  table.version = kChecksumVersionExtended;
  table.extendedCount = 1;
  table.extendedSize = static_cast<std::int32_t>(extended.size());
  table.extendedCrc = Crc32(0, extended.data(), static_cast<std::int64_t>(extended.size()));
  table.extendedSourceCrc = {sourceCrc};
  table.extendedTargetCrc = {targetCrc};
  Bytes sums(static_cast<std::size_t>(ChecksumTableByteCount(table)));
  WriteChecksumTable(table, sums.data());
  WriteFileBytes(package + ".sum", sums);

  const UpdRun run =
      RunUpd({"--package", package, "--dir", product.path()}, work.file("printed.txt"));
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0) << run.printed;
  ::testing::Test::RecordProperty("PeakResidentKiB", std::to_string(run.peakKiB));
  EXPECT_LT(run.peakKiB, kPeakLimitKiB) << "peak resident set size in KiB";
  std::uint32_t crc = 0;
  std::int64_t size = 0;
  ASSERT_TRUE(FileCrc(source, &crc, &size));
  EXPECT_EQ(size, newSize);
  EXPECT_EQ(crc, targetCrc);
  EXPECT_EQ(FileModifiedTime(source), kNewTime);
  EXPECT_EQ(ListFolder(product.path()), std::vector<std::string>{"big.dat"});
}

}  // namespace
