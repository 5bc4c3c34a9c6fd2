// The extended package: records written and read back run by run, and every way a
// hostile package can be wrong refused before a byte of it is used.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "package/extended_package.h"
#include "tests/support/temp_folder.h"

namespace {

// The text's bytes with no terminator, as the record fields take names.
std::vector<std::uint8_t> Name(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The target the runs make of `source`.
Bytes Replay(const std::vector<std::uint8_t>& package, std::int32_t index, const Bytes& source,
             ExtendedProblem* problem) {
  ExtendedTable table;
  *problem = ScanExtendedPackage(package.data(), static_cast<std::int32_t>(package.size()), &table);
  Bytes target;
  if (*problem != ExtendedProblem::None) {
    return target;
  }
  ExtendedRecord record;
  ReadExtendedRecord(package.data(), static_cast<std::int32_t>(package.size()),
                     table.offsets[static_cast<std::size_t>(index)], &record);
  // One cursor object is shared by every call to Replay. Each call starts it with
  // StartExtendedRuns and ends it with EndExtendedRuns.
  static ExtendedCursor cursor;
  if (!StartExtendedRuns(record, &cursor)) {
    *problem = cursor.problem;
    return target;
  }
  ExtendedRun run;
  while (NextExtendedRun(&cursor, &run)) {
    for (std::int32_t i = 0; i < run.length; ++i) {
      switch (run.kind) {
        case ExtendedRunKind::Copy:
          // run.at is an offset into the source, not into the output.
          target.push_back(source[static_cast<std::size_t>(run.at + i)]);
          break;
        case ExtendedRunKind::Add:
          // An add is the source byte plus the stream's byte, wrapping modulo 256; for example,
          // 250 + 10 gives 4.
          target.push_back(static_cast<std::uint8_t>(source[static_cast<std::size_t>(run.at + i)] +
                                                     run.bytes[i]));
          break;
        case ExtendedRunKind::Literal:
          target.push_back(run.bytes[i]);
          break;
      }
    }
  }
  EndExtendedRuns(&cursor);
  *problem = cursor.problem;
  return target;
}

std::vector<std::uint8_t> Package(const std::vector<std::vector<std::uint8_t>>& records,
                                  std::int32_t version = kExtendedFirstVersion) {
  // The head is written for records.size() records, and the records follow it unchanged.
  std::vector<std::uint8_t> package(kExtendedHeaderSize);
  WriteExtendedHead(static_cast<std::int32_t>(records.size()), package.data(), version);
  for (const auto& record : records) {
    package.insert(package.end(), record.begin(), record.end());
  }
  return package;
}

ExtendedRecordFields Rebuild(const std::string& target, std::int32_t newSize,
                             const std::string& source, std::int32_t sourceSize) {
  // The fields, in order: kind, target name, source name, new size, new time, source size, source
  // time.
  return {ExtendedKind::Rebuild,
          Name(target),
          Name(source),
          newSize,
          1100000000,
          sourceSize,
          1000000000};
}

std::vector<std::uint8_t> Record(const ExtendedRecordFields& fields,
                                 const std::vector<ExtendedOp>& ops,
                                 StreamCoder coder = StreamCoder::Zlib) {
  std::vector<std::uint8_t> bytes;
  // Every record here is compressed at level 9.
  AppendExtendedRecord(fields, ops, 9, &bytes, coder);
  return bytes;
}

// ---- round trips ----------------------------------------------------------------

// Each kind of record is read from the first version that has it on, and a package of a
// version before this program's is read as it always was.
TEST(ExtendedPackage, EveryVersionUpToThisReadersIsRead) {
  // ExtendedVersionOf gives the first package version that can hold a record of that kind, coder
  // and block mark.
  EXPECT_EQ(ExtendedVersionOf(ExtendedKind::Rebuild), 1);
  EXPECT_EQ(ExtendedVersionOf(ExtendedKind::MakeFolder), 1);
  EXPECT_EQ(ExtendedVersionOf(ExtendedKind::RetireFile), 1);
  EXPECT_EQ(ExtendedVersionOf(ExtendedKind::RemoveFolder), 2);
  EXPECT_EQ(ExtendedVersionOf(ExtendedKind::Rebuild, StreamCoder::Lzma2), 3);
  EXPECT_EQ(ExtendedVersionOf(ExtendedKind::Rebuild, StreamCoder::Lzma2, true), 4);
  const auto folder = Record({ExtendedKind::MakeFolder, Name("new"), {}, 0, 0, 0, 0}, {});
  const auto drop = Record({ExtendedKind::RemoveFolder, Name("old\\gone"), {}, 0, 0, 0, 0}, {});
  for (std::int32_t version = kExtendedFirstVersion; version <= kExtendedVersion; ++version) {
    SCOPED_TRACE(version);
    // A version 1 package cannot hold a folder removal, so it carries only the folder.
    const auto package =
        version >= 2 ? Package({folder, drop}, version) : Package({folder}, version);
    ExtendedTable table;
    ASSERT_EQ(
        ScanExtendedPackage(package.data(), static_cast<std::int32_t>(package.size()), &table),
        ExtendedProblem::None);
    EXPECT_EQ(table.version, version);
    ExtendedRecord record;
    // From version 2 on, the last record is the folder removal.
    ASSERT_EQ(ReadExtendedRecord(package.data(), static_cast<std::int32_t>(package.size()),
                                 table.offsets.back(), &record),
              ExtendedProblem::None);
    EXPECT_EQ(record.kind, version >= 2 ? ExtendedKind::RemoveFolder : ExtendedKind::MakeFolder);
    std::int32_t bad = 0;
    EXPECT_EQ(CheckExtendedPackage(package.data(), static_cast<std::int32_t>(package.size()), &bad),
              ExtendedProblem::None);
  }
}

TEST(ExtendedPackage, MovedDataComesBackFromCopiesAddsAndLiterals) {
  const Bytes source = PatternBytes(300000, 1);
  // The new file: a block inserted at the front (every later byte moves), the source's
  // second half before its first, and a stretch of the source with a few bytes changed.
  const Bytes inserted = PatternBytes(5000, 2);
  // The diff is zero except for two bytes, so the add makes source + 3 at offset 10 and source +
  // 250 at the last byte, wrapping.
  Bytes diff(70000, 0);
  diff[10] = 3;
  diff[69999] = 250;
  Bytes target(inserted);
  // The target is 5000 + 150000 + 150000 + 70000 = 375000 bytes.
  target.insert(target.end(), source.begin() + 150000, source.end());
  target.insert(target.end(), source.begin(), source.begin() + 150000);
  for (std::size_t i = 0; i < diff.size(); ++i) {
    target.push_back(static_cast<std::uint8_t>(source[200000 + i] + diff[i]));
  }
  // In order: a literal of the inserted bytes, a copy of the source's second half from 150000, a
  // copy of its first half from 0, and an add over source bytes 200000 to 269999.
  const std::vector<ExtendedOp> ops = {
      {ExtendedRunKind::Literal, 0, 5000, inserted.data()},
      {ExtendedRunKind::Copy, 150000, 150000, nullptr},
      {ExtendedRunKind::Copy, 0, 150000, nullptr},
      {ExtendedRunKind::Add, 200000, 70000, diff.data()},
  };
  for (const StreamCoder coder : {StreamCoder::Zlib, StreamCoder::Lzma2}) {
    SCOPED_TRACE(coder == StreamCoder::Zlib ? "zlib" : "LZMA2");
    const auto package = Package(
        {Record(Rebuild("game.exe", static_cast<std::int32_t>(target.size()), "game.exe", 300000),
                ops, coder)},
        ExtendedVersionOf(ExtendedKind::Rebuild, coder));
    std::int32_t bad = 0;
    EXPECT_EQ(CheckExtendedPackage(package.data(), static_cast<std::int32_t>(package.size()), &bad),
              ExtendedProblem::None);
    ExtendedProblem problem;
    EXPECT_EQ(Replay(package, 0, source, &problem), target);
    EXPECT_EQ(problem, ExtendedProblem::None);
    // The diffs are nearly all zeros: they cost almost nothing.
    EXPECT_LT(package.size(), 5000u + 2000u);
  }
}

// LZMA2 streams are compressed at the record's end, each with a dictionary no larger than
// it needs; a limit below the record's size leaves nothing behind, one at or above it
// changes no byte; the dictionary asked of the restorer stays within its limit whatever
// the stream's size.
TEST(ExtendedPackage, Lzma2RecordsKeepTheirLimitAndTheirDictionary) {
  const Bytes text = PatternBytes(300000, 9);
  const std::vector<ExtendedOp> ops = {{ExtendedRunKind::Literal, 0, 300000, text.data()}};
  const ExtendedRecordFields fields = Rebuild("big.txt", 300000, "", 0);
  const auto whole = Record(fields, ops, StreamCoder::Lzma2);
  ExtendedRecord record;
  const auto package = Package({whole}, 3);
  ASSERT_EQ(ReadExtendedRecord(package.data(), static_cast<std::int32_t>(package.size()),
                               kExtendedHeaderSize, &record),
            ExtendedProblem::None);
  EXPECT_EQ(record.coder, StreamCoder::Lzma2);
  // A literal-only record has control and literal streams and an empty add stream.
  EXPECT_EQ(record.controlLength > 0 && record.addLength == 0 && record.literalLength > 0, true);
  // The literal stream's dictionary: 512 KiB, the power of two that holds 300,000 bytes.
  EXPECT_EQ(record.literal[0], 2 * (19 - 12));
  // Writes the one-op record under a size limit in bytes. FinishExtendedRecord tells whether the
  // record fit.
  const auto limited = [&](std::int64_t limit, std::vector<std::uint8_t>* out) {
    ExtendedWriter writer;
    StartExtendedWriter(&writer, 9, StreamCoder::Lzma2);
    WriteExtendedOp(&writer, ops[0]);
    const bool fits = FinishExtendedRecord(&writer, fields, out, limit);
    EndExtendedWriter(&writer);
    return fits;
  };
  const auto size = static_cast<std::int64_t>(whole.size());
  for (const std::int64_t limit : {std::int64_t{40}, size / 2, size - 1}) {
    SCOPED_TRACE(limit);
    // out starts with 7, to show that a refused record appends nothing and leaves the existing
    // bytes alone.
    std::vector<std::uint8_t> out = {7};
    EXPECT_FALSE(limited(limit, &out));
    EXPECT_EQ(out, std::vector<std::uint8_t>{7});
  }
  // Any limit at or above the record's size must give the record byte for byte as written without
  // a limit.
  for (const std::int64_t limit : {size, size + 1000}) {
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(limited(limit, &out));
    EXPECT_EQ(out, whole);
  }
  std::vector<std::uint8_t> large;
  // (2 << 20) + 1 is 2,097,153 bytes, over 2 MiB, yet its first stream byte must still ask for a
  // dictionary of only 1 MiB.
  const Bytes many((2 << 20) + 1, 0);
  ASSERT_TRUE(EncodeLzma2Stream(many.data(), many.size(), 0, 0, &large));
  EXPECT_EQ(large[0], 2 * (20 - 12));  // 1 MiB, the limit
}

TEST(ExtendedPackage, EveryKindOfRecordReadsBackItsFields) {
  const Bytes bytes = PatternBytes(40, 3);
  const auto package = Package(
      {Record(Rebuild("new.txt", 40, "", 0), {{ExtendedRunKind::Literal, 0, 40, bytes.data()}}),
       Record({ExtendedKind::MakeFolder, Name("data\\lang"), {}, 0, 0, 0, 0}, {}),
       Record({ExtendedKind::RetireFile, {}, Name("old.dll"), 0, 0, 1234, 1000000000}, {})});
  ExtendedTable table;
  ASSERT_EQ(ScanExtendedPackage(package.data(), static_cast<std::int32_t>(package.size()), &table),
            ExtendedProblem::None);
  ASSERT_EQ(table.count, 3);
  ExtendedRecord record;
  const auto size = static_cast<std::int32_t>(package.size());
  ASSERT_EQ(ReadExtendedRecord(package.data(), size, table.offsets[0], &record),
            ExtendedProblem::None);
  EXPECT_EQ(record.kind, ExtendedKind::Rebuild);
  EXPECT_STREQ(record.header.targetName, "new.txt");
  EXPECT_FALSE(HasSource(record.header));
  ASSERT_EQ(ReadExtendedRecord(package.data(), size, table.offsets[1], &record),
            ExtendedProblem::None);
  EXPECT_EQ(record.kind, ExtendedKind::MakeFolder);
  EXPECT_STREQ(record.header.targetName, "data\\lang");
  ASSERT_EQ(ReadExtendedRecord(package.data(), size, table.offsets[2], &record),
            ExtendedProblem::None);
  EXPECT_EQ(record.kind, ExtendedKind::RetireFile);
  EXPECT_STREQ(record.header.sourceName, "old.dll");
  EXPECT_EQ(record.header.sourceSize, 1234);
  ExtendedProblem problem;
  EXPECT_EQ(Replay(package, 0, {}, &problem), bytes);
  std::int32_t bad = 0;
  EXPECT_EQ(CheckExtendedPackage(package.data(), size, &bad), ExtendedProblem::None);
}

// A writer that writes record after record resets its deflaters, whose state (window,
// hash chains, level) must not carry over: each record has the bytes a fresh writer gives
// it, whatever the record before, its level, or a level changed for one stream.
TEST(ExtendedPackage, AKeptWriterWritesTheBytesOfAFreshOne) {
  const Bytes text = PatternBytes(70000, 5);
  Bytes diff(50000, 0);
  diff[7] = 1;
  const std::vector<ExtendedOp> ops = {{ExtendedRunKind::Literal, 0, 70000, text.data()},
                                       {ExtendedRunKind::Add, 0, 50000, diff.data()},
                                       {ExtendedRunKind::Copy, 100, 9000, nullptr}};
  const ExtendedRecordFields fields = Rebuild("a.dat", 129000, "a.dat", 60000);
  // An addLevel of -1 leaves the levels alone. Any other value changes the level of streams[1]
  // alone through deflateParams, so the next StartExtendedWriter must undo it.
  const auto write = [&](ExtendedWriter* writer, int level, int addLevel) {
    StartExtendedWriter(writer, level);
    if (addLevel >= 0) {
      deflateParams(&writer->streams[1], addLevel, Z_DEFAULT_STRATEGY);
    }
    for (const ExtendedOp& op : ops) {
      WriteExtendedOp(writer, op);
    }
    std::vector<std::uint8_t> bytes;
    FinishExtendedRecord(writer, fields, &bytes);
    return bytes;
  };
  // This writer is kept through all six rounds and ended only after them, while each round
  // compares it with a newly made writer.
  ExtendedWriter kept;
  for (const auto& [level, addLevel] :
       std::vector<std::pair<int, int>>{{9, 1}, {9, -1}, {1, -1}, {6, 0}, {0, -1}, {9, -1}}) {
    ExtendedWriter fresh;
    const auto expected = write(&fresh, level, addLevel);
    EndExtendedWriter(&fresh);
    EXPECT_EQ(write(&kept, level, addLevel), expected) << "level " << level << ", add " << addLevel;
  }
  EndExtendedWriter(&kept);
}

// The target the runs of `record` make of `source` through `cursor`, and its problem.
Bytes RunThrough(const ExtendedRecord& record, const Bytes& source, ExtendedCursor* cursor,
                 ExtendedProblem* problem) {
  Bytes target;
  // If the runs cannot start, the target stays empty and the problem comes from the cursor.
  if (StartExtendedRuns(record, cursor)) {
    ExtendedRun run;
    while (NextExtendedRun(cursor, &run)) {
      for (std::int32_t i = 0; i < run.length; ++i) {
        const std::size_t at = static_cast<std::size_t>(run.at + i);
        target.push_back(run.kind == ExtendedRunKind::Copy ? source[at]
                         : run.kind == ExtendedRunKind::Add
                             ? static_cast<std::uint8_t>(source[at] + run.bytes[i])
                             : run.bytes[i]);
      }
    }
  }
  *problem = cursor->problem;
  EndExtendedRuns(cursor);
  return target;
}

// Records joined into a block make what they made alone, whatever order a reader takes
// them in and whatever cursor it takes them with: one kept from record to record, or one
// that must run the ops of the block's records before the one it wants first.
TEST(ExtendedPackage, ABlockMakesItsFilesInAnyOrder) {
  const Bytes source = PatternBytes(90000, 6);
  const Bytes text = PatternBytes(50000, 7);
  Bytes diff(30000, 0);
  diff[9] = 3;
  // The four rebuilds' sizes follow from their ops: 40000 + 50000 + 30000 = 120000, then 700, then
  // 0 (no ops), then 30000 + 5 + 40000 = 70005.
  const std::vector<std::vector<ExtendedOp>> ops = {
      {{ExtendedRunKind::Copy, 40000, 40000, nullptr},
       {ExtendedRunKind::Literal, 0, 50000, text.data()},
       {ExtendedRunKind::Add, 0, 30000, diff.data()}},
      {{ExtendedRunKind::Literal, 0, 700, text.data()}},
      {},
      {{ExtendedRunKind::Add, 100, 30000, diff.data()},
       {ExtendedRunKind::Copy, 0, 5, nullptr},
       {ExtendedRunKind::Literal, 0, 40000, text.data() + 10000}}};
  const std::int32_t sizes[4] = {120000, 700, 0, 70005};
  std::vector<std::vector<std::uint8_t>> separate;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // File 1 has no source. Every record uses LZMA2, the only coder the hostile cases accept in a
    // block.
    separate.push_back(
        Record(Rebuild("f" + std::to_string(i), sizes[i], i == 1 ? "" : "old", 90000), ops[i],
               StreamCoder::Lzma2));
    // A folder after file 1 puts a record that is not a rebuild inside the block's span, so
    // separate holds five records.
    if (i == 1) {
      separate.push_back(Record({ExtendedKind::MakeFolder, Name("data"), {}, 0, 0, 0, 0}, {}));
    }
  }
  std::vector<Bytes> expected;
  for (const auto& record : separate) {
    // Byte 0 is the record's kind, and 1 (a rebuild, as RawRecord writes it) skips the folder.
    if (record[0] == 1) {
      ExtendedProblem problem;
      // Each rebuild replayed alone in a version 3 package gives the bytes the block must
      // reproduce.
      expected.push_back(Replay(Package({record}, 3), 0, source, &problem));
      ASSERT_EQ(problem, ExtendedProblem::None);
    }
  }
  std::vector<std::uint8_t> package(kExtendedHeaderSize);
  // Version 4 is the first to allow blocks, and the head counts all five records.
  WriteExtendedHead(static_cast<std::int32_t>(separate.size()), package.data(), 4);
  ExtendedWriter writer;
  ASSERT_TRUE(JoinExtendedBlock(separate, &writer, &package));
  EndExtendedWriter(&writer);
  const auto size = static_cast<std::int32_t>(package.size());
  std::int32_t bad = 0;
  ASSERT_EQ(CheckExtendedPackage(package.data(), size, &bad), ExtendedProblem::None);
  // The joined package must be smaller than the same records each with their own streams.
  EXPECT_LT(package.size(), Package(separate, 3).size());
  ExtendedTable table;
  ASSERT_EQ(ScanExtendedPackage(package.data(), size, &table), ExtendedProblem::None);
  // These are the rebuilds' indexes among the five records, where 2 is the folder.
  const std::vector<std::int32_t> rebuilds = {0, 1, 3, 4};
  for (const std::vector<int>& order :
       std::vector<std::vector<int>>{{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}, {1, 1, 3, 3}}) {
    for (const bool kept : {true, false}) {
      SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]) +
                   std::to_string(order[3]) + (kept ? " kept" : " fresh"));
      auto cursor = std::make_unique<ExtendedCursor>();
      for (const int file : order) {
        // A fresh cursor for each file has to run the ops of the block's earlier records before it
        // reaches the one asked for.
        if (!kept) {
          cursor = std::make_unique<ExtendedCursor>();
        }
        ExtendedRecord record;
        // ReadExtendedEntry also takes the scanned table, which is what lets a record inside a
        // block reach its block's streams.
        ASSERT_EQ(ReadExtendedEntry(package.data(), size, table, rebuilds[file], &record),
                  ExtendedProblem::None);
        // Only file 0 holds the block's streams, and every later rebuild is marked as inside the
        // block.
        EXPECT_EQ(record.inBlock, file != 0);
        ExtendedProblem problem;
        EXPECT_EQ(RunThrough(record, source, cursor.get(), &problem), expected[file]);
        EXPECT_EQ(problem, ExtendedProblem::None);
      }
    }
  }
  // Read alone, a record inside a block has no streams to run.
  ExtendedRecord alone;
  // offsets[3] is f2, the empty rebuild inside the block. Read by ReadExtendedRecord, it has no
  // streams of its own.
  ASSERT_EQ(ReadExtendedRecord(package.data(), size, table.offsets[3], &alone),
            ExtendedProblem::None);
  ExtendedCursor cursor;
  EXPECT_FALSE(StartExtendedRuns(alone, &cursor));
  EXPECT_EQ(cursor.problem, ExtendedProblem::DamagedStream);
}

TEST(ExtendedPackage, AnEmptyTargetAndAnEmptyPackageAreWellFormed) {
  // A package of zero records.
  const auto empty = Package({});
  std::int32_t bad = 0;
  EXPECT_EQ(CheckExtendedPackage(empty.data(), static_cast<std::int32_t>(empty.size()), &bad),
            ExtendedProblem::None);
  // A rebuild to a 0-byte target with no ops.
  const auto package = Package({Record(Rebuild("empty.txt", 0, "", 0), {})});
  EXPECT_EQ(CheckExtendedPackage(package.data(), static_cast<std::int32_t>(package.size()), &bad),
            ExtendedProblem::None);
}

// ---- hostile packages ---------------------------------------------------------------

// A control stream with the given decoded bytes, and add and literal streams.
std::vector<std::uint8_t> Deflated(const Bytes& bytes) {
  // compressBound sizes the buffer, and compress2 shrinks length to what it wrote, in zlib format
  // at level 9.
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> out(length);
  compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()), 9);
  out.resize(length);
  return out;
}

std::vector<std::uint8_t> RawRecord(std::int32_t newSize, std::int32_t sourceSize,
                                    const Bytes& control, const Bytes& add, const Bytes& literal,
                                    bool rawStreams = false) {
  // With rawStreams true the bytes go in unchanged, as the LZMA2 and damaged-stream cases need.
  const std::vector<std::uint8_t> streams[3] = {rawStreams ? control : Deflated(control),
                                                rawStreams ? add : Deflated(add),
                                                rawStreams ? literal : Deflated(literal)};
  // Byte 0 is the kind (1, a rebuild). Bytes 1 and 2 are the lengths of the one-byte target and
  // source names pushed after the head, the source's 0 when there is none. Byte 3 is the coder, 0
  // here.
  std::vector<std::uint8_t> record(kExtendedRecordHeadSize, 0);
  record[0] = 1;
  record[1] = 1;
  record[2] = sourceSize > 0 ? 1 : 0;
  // Writes a little-endian int32 at the given offset in the record head.
  auto put = [&](std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) {
      record[at + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    }
  };
  // The new size goes at 4, the source size at 12, and the control, add and literal stream lengths
  // at 20, 24 and 28.
  put(4, newSize);
  put(12, sourceSize);
  for (int i = 0; i < 3; ++i) {
    put(20 + 4 * static_cast<std::size_t>(i), static_cast<std::int32_t>(streams[i].size()));
  }
  record.push_back('t');
  if (sourceSize > 0) {
    record.push_back('s');
  }
  for (const auto& stream : streams) {
    record.insert(record.end(), stream.begin(), stream.end());
  }
  return record;
}

struct HostileCase {
  const char* name;
  std::vector<std::uint8_t> package;
  ExtendedProblem problem;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

// Works on a copy, and `at` counts from the package's start. Offsets from 12 on fall in the first
// record, as the cases below use them.
std::vector<std::uint8_t> WithHead(std::vector<std::uint8_t> package, std::size_t at,
                                   std::uint8_t byte) {
  package[at] = byte;
  return package;
}

// An LZMA2 record of a literal (package version 3), its streams as given.
std::vector<std::uint8_t> Lzma2Record(std::int32_t newSize, const Bytes& control,
                                      const Bytes& literal, std::uint8_t coder = 1) {
  // The source size is 0 and the add stream is empty. Byte 3 takes the coder.
  auto record = RawRecord(newSize, 0, control, {}, literal, true);
  record[3] = coder;
  return record;
}

Bytes Lzma2(const Bytes& bytes) {
  Bytes out;
  EXPECT_TRUE(EncodeLzma2Stream(bytes.data(), bytes.size(), 6, 0, &out));
  return out;
}

// The LZMA2 stream of `bytes` with one change made to it.
Bytes Lzma2Changed(const Bytes& bytes, const std::function<void(Bytes*)>& change) {
  Bytes out = Lzma2(bytes);
  change(&out);
  return out;
}

// A record whose ops go on in the block of the record before it: no streams of its own.
std::vector<std::uint8_t> InBlock(std::int32_t newSize, std::uint8_t coder = 0x81) {
  // All three streams are empty, and byte 3 carries the block mark together with the coder.
  auto record = RawRecord(newSize, 0, {}, {}, {}, true);
  record[3] = coder;
  return record;
}

std::vector<HostileCase> HostileCases() {
  const Bytes ten = PatternBytes(10, 4);
  // good holds one record of 10 bytes made by one literal op. The op byte is the length 10 shifted
  // left two bits, with kind 2 in the low two bits; a copy is kind 0 and an add is kind 1.
  const auto good = Package({RawRecord(10, 0, {(10 << 2) | 2}, {}, ten)});
  const Bytes op = {(10 << 2) | 2};
  const auto folder = Record({ExtendedKind::MakeFolder, Name("new"), {}, 0, 0, 0, 0}, {});
  // twoOps and twenty make the shared streams of a block whose two files are 10 bytes each.
  const Bytes twoOps = {(10 << 2) | 2, (10 << 2) | 2};
  const Bytes twenty = PatternBytes(20, 4);
  const auto dropInVersionOne =
      Package({Record({ExtendedKind::RemoveFolder, Name("old"), {}, 0, 0, 0, 0}, {})}, 1);
  // In the head, CountPastTheLimit sets bytes 8 and 10 to 1, which makes a count of 65537, and
  // NegativeCount sets the count's top byte (11). In the first record, 13 is its target name's
  // length, 19 is the top byte of the new size, and 42 falls in the literal stream's length, which
  // then claims far more bytes than follow.
  std::vector<HostileCase> cases = {
      {"CutInTheHead", std::vector<std::uint8_t>(good.begin(), good.begin() + 8),
       ExtendedProblem::Truncated},
      {"CutInARecord", std::vector<std::uint8_t>(good.begin(), good.end() - 3),
       ExtendedProblem::Truncated},
      {"WrongMagic", WithHead(good, 0, 'Z'), ExtendedProblem::WrongMagic},
      {"VersionZero", WithHead(good, 4, 0), ExtendedProblem::UnknownVersion},
      {"VersionPastThisReader", WithHead(good, 4, kExtendedVersion + 1),
       ExtendedProblem::UnknownVersion},
      {"CountPastTheLimit", WithHead(WithHead(good, 10, 0x01), 8, 0x01), ExtendedProblem::BadCount},
      {"NegativeCount", WithHead(good, 11, 0x80), ExtendedProblem::BadCount},
      {"CountOfTwoForOne", WithHead(good, 8, 2), ExtendedProblem::Truncated},
      {"TrailingBytes",
       [&] {
         // good with one zero byte appended.
         auto p = good;
         p.push_back(0);
         return p;
       }(),
       ExtendedProblem::TrailingBytes},
      {"KindFive", WithHead(good, 12, 5), ExtendedProblem::BadKind},
      // A folder removal is a version 2 record: in a version 1 package no older patcher
      // could read it.
      {"AFolderRemovalInVersionOne", dropInVersionOne, ExtendedProblem::BadKind},
      {"AFolderRemovalWithASource",
       Package({Record({ExtendedKind::RemoveFolder, Name("old"), Name("x"), 0, 0, 0, 0}, {})}, 2),
       ExtendedProblem::BadNames},
      {"NoTargetName", WithHead(good, 13, 0), ExtendedProblem::BadNames},
      {"NegativeNewSize", WithHead(good, 12 + 7, 0x80), ExtendedProblem::NegativeSize},
      {"StreamLengthPastTheEnd", WithHead(good, 12 + 30, 0x10), ExtendedProblem::Truncated},
      {"DamagedStream",
       Package({RawRecord(10, 0, {0x01, 0x02, 0x03}, Deflated({}), Deflated(ten), true)}),
       ExtendedProblem::DamagedStream},
      // The literal stream inflates to 11 bytes where the ops take 10.
      {"StreamPastItsOps", Package({RawRecord(10, 0, {(10 << 2) | 2}, {}, PatternBytes(11, 4))}),
       ExtendedProblem::StreamLeftOver},
      {"StreamShortOfItsOps", Package({RawRecord(10, 0, {(10 << 2) | 2}, {}, PatternBytes(9, 4))}),
       ExtendedProblem::StreamShort},
      {"OpsShortOfTheSize", Package({RawRecord(11, 0, {(10 << 2) | 2}, {}, ten)}),
       ExtendedProblem::OutputShort},
      {"OpsPastTheSize", Package({RawRecord(9, 0, {(10 << 2) | 2}, {}, ten)}),
       ExtendedProblem::OutputPastSize},
      {"OpKindThree", Package({RawRecord(10, 0, {(10 << 2) | 3}, {}, {})}), ExtendedProblem::BadOp},
      {"OpOfLengthZero", Package({RawRecord(10, 0, {2, (10 << 2) | 2}, {}, ten)}),
       ExtendedProblem::BadOp},
      // A copy of 10 bytes from offset 95 of a 100-byte source, and one from offset -1.
      {"CopyPastTheSource",
       Package({RawRecord(10, 100, {(10 << 2) | 0, 0xBE, 0x01}, {}, {})}),  // zigzag 95
       ExtendedProblem::CopyOutsideSource},
      {"CopyBeforeTheSource", Package({RawRecord(10, 100, {(10 << 2) | 0, 1}, {}, {})}),
       ExtendedProblem::CopyOutsideSource},
      {"CopyWithoutASource", Package({RawRecord(10, 0, {(10 << 2) | 0, 0}, {}, {})}),
       ExtendedProblem::CopyOutsideSource},
      // A length of 2^62: a number no op can have, which must not wrap.
      {"LengthThatOverflows",
       Package({RawRecord(10, 100, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, {},
                          {})}),
       ExtendedProblem::BadOp},
      {"OffsetThatOverflows",
       Package({RawRecord(10, 100,
                          {(10 << 2) | 1, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
                          ten, {})}),
       ExtendedProblem::CopyOutsideSource},
      {"OpCutShort", Package({RawRecord(10, 100, {(10 << 2) | 0}, {}, {})}),
       ExtendedProblem::BadOp},
      // LZMA2 streams (version 3 on).
      {"Lzma2InVersionTwo", Package({Lzma2Record(10, Lzma2(op), Lzma2(ten))}, 2),
       ExtendedProblem::BadCoder},
      {"UnknownCoder", Package({Lzma2Record(10, Lzma2(op), Lzma2(ten), 2)}, 3),
       ExtendedProblem::BadCoder},
      {"CoderOnAFolder", Package({WithHead(folder, 3, 1)}, 3), ExtendedProblem::BadCoder},
      // Properties that ask for an 8 MiB dictionary: more than a restorer sets aside.
      {"DictionaryPastTheLimit",
       Package({Lzma2Record(10, Lzma2(op), Lzma2Changed(ten, [](Bytes* s) { (*s)[0] = 22; }))}, 3),
       ExtendedProblem::DamagedStream},
      {"PropertiesThatAreNone",
       Package({Lzma2Record(10, Lzma2(op), Lzma2Changed(ten, [](Bytes* s) { (*s)[0] = 41; }))}, 3),
       ExtendedProblem::DamagedStream},
      {"CrcOfOtherBytes",
       Package({Lzma2Record(10, Lzma2(op), Lzma2Changed(ten, [](Bytes* s) { s->back() ^= 1; }))},
               3),
       ExtendedProblem::DamagedStream},
      {"ChunksCutShort",
       Package(
           {Lzma2Record(10, Lzma2(op),
                        Lzma2Changed(ten, [](Bytes* s) { s->erase(s->end() - 6, s->end() - 4); }))},
           3),
       ExtendedProblem::DamagedStream},
      {"BytesBetweenTheEndAndTheCrc",
       Package({Lzma2Record(10, Lzma2(op),
                            Lzma2Changed(ten, [](Bytes* s) { s->insert(s->end() - 4, 0); }))},
               3),
       ExtendedProblem::DamagedStream},
      {"ShorterThanItsFraming", Package({Lzma2Record(10, Lzma2(op), {0x08, 0, 1, 2})}, 3),
       ExtendedProblem::DamagedStream},
      {"Lzma2StreamPastItsOps",
       Package({Lzma2Record(10, Lzma2(op), Lzma2(PatternBytes(11, 4)))}, 3),
       ExtendedProblem::StreamLeftOver},
      // Blocks (version 4 on): the first record holds the streams of two files of 10 bytes.
      {"ABlockInVersionThree",
       Package({Lzma2Record(10, Lzma2(twoOps), Lzma2(twenty)), InBlock(10)}, 3),
       ExtendedProblem::BadCoder},
      {"ABlockMarkWithNoRebuildBefore", Package({folder, InBlock(10)}, 4),
       ExtendedProblem::BadCoder},
      {"ABlockMarkOnAFolder",
       Package({Lzma2Record(10, Lzma2(op), Lzma2(ten)), WithHead(folder, 3, 0x80)}, 4),
       ExtendedProblem::BadCoder},
      {"ABlockMarkWithStreamsOfItsOwn",
       Package({Lzma2Record(10, Lzma2(twoOps), Lzma2(twenty)),
                WithHead(Lzma2Record(10, Lzma2(op), Lzma2(ten)), 3, 0x81)},
               4),
       ExtendedProblem::BadCoder},
      {"ABlockInAnotherCoder", Package({RawRecord(10, 0, twoOps, {}, twenty), InBlock(10)}, 4),
       ExtendedProblem::BadCoder},
      {"ABlockWell", Package({Lzma2Record(10, Lzma2(twoOps), Lzma2(twenty)), InBlock(10)}, 4),
       ExtendedProblem::None},
      {"ABlockWithAFolderBetween",
       Package({Lzma2Record(10, Lzma2(twoOps), Lzma2(twenty)), folder, InBlock(10)}, 4),
       ExtendedProblem::None},
      // The first file takes both ops: the last finds none left for its bytes.
      {"ABlockWhoseFirstTakesTheOpsOfTheLast",
       Package({Lzma2Record(20, Lzma2(twoOps), Lzma2(twenty)), InBlock(10)}, 4),
       ExtendedProblem::OutputShort},
      {"ABlockWithAnOpPastItsLast",
       Package({Lzma2Record(10, Lzma2({(10 << 2) | 2, (10 << 2) | 2, (10 << 2) | 2}),
                            Lzma2(PatternBytes(30, 4))),
                InBlock(10)},
               4),
       ExtendedProblem::OutputPastSize},
      {"ABlockWithBytesPastItsLast",
       Package({Lzma2Record(10, Lzma2(twoOps), Lzma2(PatternBytes(21, 4))), InBlock(10)}, 4),
       ExtendedProblem::StreamLeftOver},
      {"ABlockWithADamagedEnd",
       Package(
           {Lzma2Record(10, Lzma2(twoOps), Lzma2Changed(twenty, [](Bytes* s) { s->back() ^= 1; })),
            InBlock(10)},
           4),
       ExtendedProblem::DamagedStream},
  };
  return cases;
}

class HostileExtended : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileExtended, IsRefusedWithItsProblem) {
  // The test runs each case through CheckExtendedPackage alone. The one well-formed block cases
  // expect None.
  const HostileCase& c = GetParam();
  std::int32_t bad = 0;
  EXPECT_EQ(
      CheckExtendedPackage(c.package.data(), static_cast<std::int32_t>(c.package.size()), &bad),
      c.problem);
  // Every problem, None included, must have a description.
  EXPECT_STRNE(DescribeExtendedProblem(c.problem), "");
}

// Each test is named after its case, so case names must stay unique and be valid test names.
INSTANTIATE_TEST_SUITE_P(Packages, HostileExtended, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
