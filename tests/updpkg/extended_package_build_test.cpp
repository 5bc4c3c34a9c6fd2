// Packages with an extended package beside them, built from real folders: a restore
// simulated in memory (the fixed records with ApplyDelta, then the extended ones with the
// reader of package/extended_package.h, folders and retired files included) must turn the
// old folder into the new one exactly, and --fixed-only must give the records it always
// gave.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "package/checksum_table.h"
#include "package/extended_package.h"
#include "package/package_format.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"
#include "tests/updpkg/op_stream_checks.h"
#include "tools/builder/delta_build.h"
#include "tools/builder/package_build.h"
#include "tools/builder/record_header.h"

namespace {

using Folder = std::map<std::string, Bytes>;  // package names ('\') -> contents

constexpr std::int64_t kOldTime = 1000000000;
constexpr std::int64_t kNewTime = 1100000000;

std::string HostName(const std::string& name) {
  std::string host = name;
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

void MakeFolders(const std::string& path) {
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    ::mkdir(path.substr(0, at).c_str(), 0755);
  }
}

// Lays the files with times that differ per file, as a real product's do.
void LayOut(const TempFolder& root, const std::string& sub, const Folder& files,
            std::int64_t time) {
  ::mkdir(root.file(sub).c_str(), 0755);
  for (const auto& [name, bytes] : files) {
    const std::string path = root.file(sub + "/" + HostName(name));
    MakeFolders(path);
    WriteFileWithTime(path, bytes, time + static_cast<std::int64_t>(bytes.size() % 977));
  }
}

// The folders of a name, outermost first ("a\b\c" -> "a", "a\b").
std::vector<std::string> FoldersOf(const std::string& name) {
  std::vector<std::string> folders;
  for (std::size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 1)) {
    folders.push_back(name.substr(0, at));
  }
  return folders;
}

std::string Lower(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

struct Product {
  Folder files;
  std::map<std::string, std::int64_t> times;
  std::set<std::string> folders;  // lower case, as Windows compares them
  std::vector<std::string> problems;
};

Product OldProduct(const Folder& files) {
  Product product{files, {}, {}, {}};
  for (const auto& [name, bytes] : files) {
    product.times[name] = kOldTime + static_cast<std::int64_t>(bytes.size() % 977);
    for (const std::string& folder : FoldersOf(name)) {
      product.folders.insert(Lower(folder));
    }
  }
  return product;
}

// The checks the restorer makes on a record's source, then the write of its target.
bool TakeSource(Product* product, const RecordHeader& h, const Bytes** source) {
  *source = nullptr;
  if (!HasSource(h)) {
    return true;
  }
  const auto found = product->files.find(h.sourceName);
  if (found == product->files.end()) {
    product->problems.push_back(std::string("no source ") + h.sourceName);
    return false;
  }
  if (static_cast<std::int64_t>(found->second.size()) != h.sourceSize ||
      product->times[h.sourceName] != h.sourceTime) {
    product->problems.push_back(std::string("another version of ") + h.sourceName);
    return false;
  }
  *source = &found->second;
  return true;
}

void PutTarget(Product* product, const RecordHeader& h, Bytes target) {
  for (const std::string& folder : FoldersOf(h.targetName)) {
    if (product->folders.count(Lower(folder)) == 0) {
      product->problems.push_back(std::string("no folder for ") + h.targetName);
      return;
    }
  }
  if (HasSource(h) && std::string(h.sourceName) != h.targetName) {
    product->files.erase(h.sourceName);
  }
  product->files[h.targetName] = std::move(target);
  product->times[h.targetName] = h.newTime;
}

void RestoreFixed(Product* product, const Bytes& package) {
  RecordTable table;
  ScanPackage(package.data(), static_cast<std::int32_t>(package.size()), &table);
  for (std::int32_t row = 0; row < table.count; ++row) {
    RecordHeader h;
    ReadRecordHeader(package.data(), static_cast<std::int32_t>(package.size()), table.offsets[row],
                     &h);
    const Bytes* source;
    if (!TakeSource(product, h, &source)) {
      continue;
    }
    const auto begin = package.begin() + table.offsets[row] + kRecordHeaderSize;
    const Bytes stream(begin, begin + h.opStreamLength);
    PutTarget(product, h, ApplyStream(stream, h.newSize, source, nullptr));
  }
}

// The kinds of the extended package's records, in its order.
std::vector<ExtendedKind> RestoreExtended(Product* product, const Bytes& extended) {
  std::vector<ExtendedKind> kinds;
  std::int32_t bad = 0;
  EXPECT_EQ(CheckExtendedPackage(extended.data(), static_cast<std::int32_t>(extended.size()), &bad),
            ExtendedProblem::None);
  ExtendedTable table;
  if (ScanExtendedPackage(extended.data(), static_cast<std::int32_t>(extended.size()), &table) !=
      ExtendedProblem::None) {
    product->problems.push_back("the extended package does not scan");
    return kinds;
  }
  auto cursor = std::make_unique<ExtendedCursor>();
  for (std::int32_t i = 0; i < table.count; ++i) {
    ExtendedRecord record;
    ReadExtendedEntry(extended.data(), static_cast<std::int32_t>(extended.size()), table, i,
                      &record);
    kinds.push_back(record.kind);
    const RecordHeader& h = record.header;
    if (record.kind == ExtendedKind::MakeFolder) {
      product->folders.insert(Lower(h.targetName));
      continue;
    }
    // A dropped folder goes when nothing is left in it, files or folders.
    if (record.kind == ExtendedKind::RemoveFolder) {
      const std::string folder = Lower(h.targetName) + "\\";
      bool empty = true;
      for (const auto& file : product->files) {
        empty = empty && Lower(file.first).compare(0, folder.size(), folder) != 0;
      }
      for (const std::string& inner : product->folders) {
        empty = empty && inner.compare(0, folder.size(), folder) != 0;
      }
      if (empty) {
        product->folders.erase(Lower(h.targetName));
      } else {
        product->problems.push_back(std::string("dropped folder not empty: ") + h.targetName);
      }
      continue;
    }
    const Bytes* source;
    if (!TakeSource(product, h, &source)) {
      continue;
    }
    if (record.kind == ExtendedKind::RetireFile) {
      product->files.erase(h.sourceName);
      continue;
    }
    Bytes target;
    EXPECT_TRUE(StartExtendedRuns(record, cursor.get()));
    ExtendedRun run;
    while (NextExtendedRun(cursor.get(), &run)) {
      const std::uint8_t* from = source != nullptr ? source->data() + run.at : nullptr;
      for (std::int32_t k = 0; k < run.length; ++k) {
        target.push_back(run.kind == ExtendedRunKind::Copy ? from[k]
                         : run.kind == ExtendedRunKind::Add
                             ? static_cast<std::uint8_t>(from[k] + run.bytes[k])
                             : run.bytes[k]);
      }
    }
    EXPECT_EQ(cursor->problem, ExtendedProblem::None) << h.targetName;
    EndExtendedRuns(cursor.get());
    PutTarget(product, h, std::move(target));
  }
  return kinds;
}

struct Built {
  BuildReport report;
  Bytes package;
  bool hasExtended = false;
  Bytes extended;
  Bytes sums;
};

Built Build(const TempFolder& root, const std::vector<NameMap>& maps, bool fixedOnly, int block = 8,
            std::int64_t wholeFileLimit = kWholeFileLimit, const std::string& output = "p.upk",
            StreamCoder coder = StreamCoder::Lzma2) {
  BuildOptions options;
  options.oldDir = root.file("old");
  options.newDir = root.file("new");
  options.output = root.file(output);
  options.sumsOutput = root.file(output + ".sum");
  options.maps = maps;
  options.blockSize = block;
  options.fixedOnly = fixedOnly;
  options.wholeFileLimit = wholeFileLimit;
  options.coder = coder;
  Built built;
  built.report = BuildPackage(options, BuildProgress{nullptr, nullptr, nullptr});
  if (built.report.ok) {
    built.package = ReadFileBytes(options.output);
    built.sums = ReadFileBytes(options.sumsOutput);
    built.hasExtended = FileExists(options.output + ".ext");
    if (built.hasExtended) {
      built.extended = ReadFileBytes(options.output + ".ext");
    }
  }
  return built;
}

Product Restore(const Folder& oldFiles, const Built& built, std::vector<ExtendedKind>* kinds) {
  Product product = OldProduct(oldFiles);
  RestoreFixed(&product, built.package);
  if (built.hasExtended) {
    *kinds = RestoreExtended(&product, built.extended);
  }
  return product;
}

// Blocks of `bytes` in another order, a block inserted, one left out: data that moved.
Bytes Moved(const Bytes& bytes, std::uint32_t seed) {
  const std::size_t block = std::max<std::size_t>(1, bytes.size() / 8);
  std::vector<Bytes> blocks;
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    blocks.emplace_back(
        bytes.begin() + static_cast<std::ptrdiff_t>(at),
        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + block)));
  }
  std::rotate(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(seed % blocks.size()),
              blocks.end());
  if (blocks.size() > 2) {
    blocks.erase(blocks.begin() + 1);
    blocks.insert(blocks.begin() + 2, PatternBytes(block / 2 + 1, seed + 99));
  }
  Bytes out;
  for (const Bytes& piece : blocks) {
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

struct Generated {
  Folder oldFiles;
  Folder newFiles;
  std::vector<NameMap> maps;
};

// A release: files changed in place, files whose data moved or had a block inserted, new
// files in a new folder two deep, dropped files, a rename by --map and one by case only,
// and files that stayed the same.
Generated Generate(std::uint32_t seed) {
  Generated g;
  for (int i = 0; i < 8; ++i) {
    const std::string name =
        (i % 3 == 2 ? "sub\\" : "") + std::string("file") + std::to_string(i) + ".dat";
    g.oldFiles[name] =
        PatternBytes(2000 + (seed * 7919 + static_cast<std::uint32_t>(i) * 104729) % 90000,
                     seed * 100 + static_cast<std::uint32_t>(i));
  }
  int index = 0;
  for (const auto& [name, bytes] : g.oldFiles) {
    Bytes changed = bytes;
    switch ((index++ + static_cast<int>(seed)) % 6) {
      case 0:  // the same
        break;
      case 1:  // changed in place
        for (std::size_t k = 100; k < changed.size(); k += 997) {
          changed[k] ^= 0x41;
        }
        break;
      case 2:  // data moved
        changed = Moved(bytes, seed);
        break;
      case 3:  // dropped
        continue;
      case 4: {  // renamed by --map, a block inserted
        changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(changed.size() / 3),
                       100 + seed, 0x90);
        const std::string renamed = name + ".v2";
        g.newFiles[renamed] = changed;
        g.maps.push_back({name, renamed});
        continue;
      }
      case 5:  // grown at the end
        changed.resize(changed.size() + 3000, 0x20);
        break;
    }
    g.newFiles[name] = changed;
  }
  g.oldFiles["readme.txt"] = Bytes(500, 'r');
  g.newFiles["README.txt"] = Bytes(520, 'R');  // a rename by case only
  g.oldFiles["gone\\old.log"] = PatternBytes(300, seed + 3);
  g.newFiles["fresh\\deep\\new.bin"] = PatternBytes(4000, seed + 5);
  g.newFiles["fresh\\text.txt"] = Bytes(3000, 'x');
  g.newFiles["sub\\added.txt"] = Bytes(100, 'y');  // a new file in a folder that is there
  return g;
}

// The extended package takes the lowest version that holds its records: a release that
// drops no folder, built with --zlib, stays readable by the patchers made before folders
// could be dropped; LZMA2 streams need the third version; an empty folder new in the
// release is made.
TEST(ExtendedBuild, TheVersionIsTheLowestThatHoldsTheRecords) {
  for (const bool drops : {false, true}) {
    for (const StreamCoder coder : {StreamCoder::Zlib, StreamCoder::Lzma2}) {
      SCOPED_TRACE(drops ? "a folder dropped" : "no folder dropped");
      SCOPED_TRACE(coder == StreamCoder::Zlib ? "zlib" : "LZMA2");
      TempFolder root;
      Folder oldFiles = {{"a.txt", PatternBytes(3000, 1)}};
      if (drops) {
        oldFiles["old\\x.txt"] = PatternBytes(200, 2);
      }
      LayOut(root, "old", oldFiles, kOldTime);
      LayOut(root, "new", {{"a.txt", PatternBytes(3100, 1)}}, kNewTime);
      ::mkdir(root.file("new/empty").c_str(), 0755);
      const Built built = Build(root, {}, false, 8, kWholeFileLimit, "p.upk", coder);
      ASSERT_TRUE(built.report.ok) << built.report.error;
      ASSERT_TRUE(built.hasExtended);
      ExtendedTable table;
      ASSERT_EQ(ScanExtendedPackage(built.extended.data(),
                                    static_cast<std::int32_t>(built.extended.size()), &table),
                ExtendedProblem::None);
      EXPECT_EQ(table.version, coder == StreamCoder::Lzma2 ? 3 : drops ? 2 : 1);
      std::vector<std::string> folders;
      for (const BuiltRecord& record : built.report.extended) {
        if (record.kind == ExtendedKind::MakeFolder || record.kind == ExtendedKind::RemoveFolder) {
          folders.push_back(std::string(record.kind == ExtendedKind::MakeFolder ? "+" : "-") +
                            record.target);
        }
      }
      EXPECT_EQ(folders, drops ? (std::vector<std::string>{"+empty", "-old"})
                               : std::vector<std::string>{"+empty"});
    }
  }
}

TEST(ExtendedBuild, RoundTripOverMovedDataNewFoldersAndDroppedFiles) {
  for (std::uint32_t seed = 0; seed < 6; ++seed) {
    const Generated g = Generate(seed);
    TempFolder root;
    LayOut(root, "old", g.oldFiles, kOldTime);
    LayOut(root, "new", g.newFiles, kNewTime);
    for (const int block : {8, 1}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " block " + std::to_string(block));
      const Built built = Build(root, g.maps, false, block);
      ASSERT_TRUE(built.report.ok) << built.report.error;
      ASSERT_TRUE(built.hasExtended);
      std::vector<ExtendedKind> kinds;
      const Product restored = Restore(g.oldFiles, built, &kinds);
      EXPECT_EQ(restored.problems, std::vector<std::string>());
      // The new folder exactly: every file with its bytes, and nothing else; and its
      // folders, the dropped gone among them.
      EXPECT_TRUE(restored.files == g.newFiles);
      EXPECT_EQ(restored.folders, (std::set<std::string>{"fresh", "fresh\\deep", "sub"}));

      // Folders first, parents before children; retired files next to last, then the folder
      // the release drops; as the report says.
      ASSERT_EQ(kinds.size(), built.report.extended.size());
      for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(kinds[i], built.report.extended[i].kind);
      }
      const std::vector<ExtendedKind> folders(2, ExtendedKind::MakeFolder);
      EXPECT_TRUE(std::equal(folders.begin(), folders.end(), kinds.begin()));
      EXPECT_EQ(built.report.extended[0].target, "fresh");
      EXPECT_EQ(built.report.extended[1].target, "fresh\\deep");
      EXPECT_EQ(std::count(kinds.begin(), kinds.end(), ExtendedKind::MakeFolder), 2);
      EXPECT_EQ(kinds.back(), ExtendedKind::RemoveFolder);
      EXPECT_EQ(built.report.extended.back().target, "gone");
      const std::size_t retired = static_cast<std::size_t>(
          std::count(kinds.begin(), kinds.end(), ExtendedKind::RetireFile));
      EXPECT_TRUE(std::all_of(kinds.end() - 1 - static_cast<std::ptrdiff_t>(retired),
                              kinds.end() - 1,
                              [](ExtendedKind kind) { return kind == ExtendedKind::RetireFile; }));
      EXPECT_GE(retired, 2u);  // the dropped file and gone\old.log; never readme.txt
      for (const BuiltRecord& record : built.report.extended) {
        EXPECT_FALSE(record.kind == ExtendedKind::RetireFile && record.source == "readme.txt");
      }

      // The table is version 2, bound to both packages, with a row for every record.
      ChecksumTable table;
      ASSERT_EQ(
          LoadChecksumTable(built.sums.data(), static_cast<std::int32_t>(built.sums.size()),
                            built.package.data(), static_cast<std::int32_t>(built.package.size()),
                            built.extended.data(), static_cast<std::int32_t>(built.extended.size()),
                            &table),
          TableProblem::None);
      EXPECT_EQ(table.version, kChecksumVersionExtended);
      ASSERT_EQ(table.extendedCount, static_cast<std::int32_t>(kinds.size()));
      for (std::size_t i = 0; i < kinds.size(); ++i) {
        const BuiltRecord& record = built.report.extended[i];
        const Bytes* source =
            g.oldFiles.count(record.source) ? &g.oldFiles.at(record.source) : nullptr;
        const std::uint32_t sourceCrc =
            source != nullptr ? Crc32(0, source->data(), static_cast<std::int64_t>(source->size()))
                              : 0;
        EXPECT_EQ(table.extendedSourceCrc[i], sourceCrc) << i;
        const std::uint32_t targetCrc =
            record.kind == ExtendedKind::Rebuild
                ? Crc32(0, g.newFiles.at(record.target).data(),
                        static_cast<std::int64_t>(g.newFiles.at(record.target).size()))
                : 0;
        EXPECT_EQ(table.extendedTargetCrc[i], targetCrc) << i;
      }

      // Never larger than the fixed package alone.
      const Built fixed = Build(root, g.maps, true, block, kWholeFileLimit, "fixed.upk");
      ASSERT_TRUE(fixed.report.ok) << fixed.report.error;
      EXPECT_LE(built.package.size() + built.extended.size(), fixed.package.size());
    }
  }
}

// A file rebuilt into something that shares nothing with its source (a recompiled DLL, a
// text regenerated) gets the record of the new file compressed whole, not a delta that
// costs more: still named after its source, which the restorer checks as before; a file
// changed in place keeps its delta.
TEST(ExtendedBuild, ARecordIsNeverLargerThanTheNewFileCompressedWhole) {
  Folder oldFiles;
  Folder newFiles;
  oldFiles["lib.dll"] = PatternBytes(60000, 7);
  std::string text;
  for (int line = 0; text.size() < 60000; ++line) {
    text += "entry " + std::to_string(line % 500) + " = value\n";
  }
  newFiles["lib.dll"] = Bytes(text.begin(), text.end());
  oldFiles["data.bin"] = PatternBytes(50000, 8);
  newFiles["data.bin"] = oldFiles["data.bin"];
  newFiles["data.bin"][1234] ^= 0x55;
  TempFolder root;
  LayOut(root, "old", oldFiles, kOldTime);
  LayOut(root, "new", newFiles, kNewTime);
  for (const int block : {8, 1}) {
    SCOPED_TRACE("block " + std::to_string(block));
    const Built built = Build(root, {}, false, block);
    ASSERT_TRUE(built.report.ok) << built.report.error;
    std::vector<ExtendedKind> kinds;
    const Product restored = Restore(oldFiles, built, &kinds);
    EXPECT_EQ(restored.problems, std::vector<std::string>());
    EXPECT_TRUE(restored.files == newFiles);
    std::vector<BuiltRecord> records = built.report.records;
    records.insert(records.end(), built.report.extended.begin(), built.report.extended.end());
    ASSERT_EQ(records.size(), 2u);
    for (const BuiltRecord& record : records) {
      SCOPED_TRACE(record.target);
      EXPECT_EQ(record.source, record.target);
      if (record.target == "lib.dll") {
        EXPECT_TRUE(record.extended);
        EXPECT_EQ(record.reason, "compressed whole");
        EXPECT_LT(record.size, record.positionalSize);
        EXPECT_LT(record.size, static_cast<std::int64_t>(text.size() / 4));
        EXPECT_NE(record.sourceCrc, 0u);
      } else {
        EXPECT_NE(record.reason, "compressed whole");
        EXPECT_LT(record.size, 200);
      }
    }
  }
}

// --fixed-only: no extended package, and each record is the header and the positional
// ops of the whole files, as the tool always made them; new folders and dropped files are
// only reported.
TEST(ExtendedBuild, FixedOnlyGivesTheRecordsItAlwaysGave) {
  const Generated g = Generate(2);
  TempFolder root;
  LayOut(root, "old", g.oldFiles, kOldTime);
  LayOut(root, "new", g.newFiles, kNewTime);
  // Also through read windows: the files of this release are above a limit of 4 KiB.
  for (const std::int64_t limit : {kWholeFileLimit, std::int64_t{4096}}) {
    for (const int block : {8, 1}) {
      SCOPED_TRACE("block " + std::to_string(block) + " limit " + std::to_string(limit));
      const Built built = Build(root, g.maps, true, block, limit);
      ASSERT_TRUE(built.report.ok) << built.report.error;
      EXPECT_FALSE(built.hasExtended);
      EXPECT_TRUE(built.report.extended.empty());
      Bytes expected;
      for (const BuiltRecord& record : built.report.records) {
        const Bytes& target = g.newFiles.at(record.target);
        const Bytes* source = record.source.empty() ? nullptr : &g.oldFiles.at(record.source);
        Bytes stream;
        const DeltaInput input{target.data(), static_cast<std::int64_t>(target.size()),
                               source != nullptr ? source->data() : nullptr,
                               source != nullptr ? static_cast<std::int64_t>(source->size()) : 0,
                               source != nullptr};
        (block == 8 ? BuildBlockOps : BuildByteOps)(input, DeltaProgress{nullptr, nullptr},
                                                    &stream);
        const RecordFields fields{
            record.target,
            static_cast<std::int32_t>(target.size()),
            static_cast<std::int32_t>(kNewTime + static_cast<std::int64_t>(target.size() % 977)),
            record.source,
            source != nullptr ? static_cast<std::int32_t>(source->size()) : 0,
            source != nullptr ? static_cast<std::int32_t>(
                                    kOldTime + static_cast<std::int64_t>(source->size() % 977))
                              : 0,
            static_cast<std::int32_t>(stream.size())};
        Bytes header(kRecordHeaderSize);
        EncodeRecordHeader(fields, header.data());
        expected.insert(expected.end(), header.begin(), header.end());
        expected.insert(expected.end(), stream.begin(), stream.end());
      }
      EXPECT_TRUE(built.package == expected);
      bool folderWarning = false;
      bool droppedWarning = false;
      for (const std::string& warning : built.report.warnings) {
        folderWarning |= warning.find("makes no folders") != std::string::npos;
        droppedWarning |= warning.find("stays as it is") != std::string::npos;
      }
      EXPECT_TRUE(folderWarning);
      EXPECT_TRUE(droppedWarning);
    }
  }
}

// Files read through windows give what files read whole give, to the byte.
TEST(ExtendedBuild, LargeFilesThroughWindowsGiveTheSamePackages) {
  for (std::uint32_t seed = 0; seed < 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Generated g = Generate(seed);
    TempFolder root;
    LayOut(root, "old", g.oldFiles, kOldTime);
    LayOut(root, "new", g.newFiles, kNewTime);
    const Built whole = Build(root, g.maps, false);
    const Built windowed = Build(root, g.maps, false, 8, 4096, "windowed.upk");
    ASSERT_TRUE(whole.report.ok) << whole.report.error;
    ASSERT_TRUE(windowed.report.ok) << windowed.report.error;
    std::vector<ExtendedKind> kinds;
    const Product restored = Restore(g.oldFiles, windowed, &kinds);
    EXPECT_EQ(restored.problems, std::vector<std::string>());
    EXPECT_TRUE(restored.files == g.newFiles);
    EXPECT_TRUE(windowed.package == whole.package);
    EXPECT_TRUE(windowed.extended == whole.extended);
  }
}

// Past 100 records the rest go into the extended package, in their order.
TEST(ExtendedBuild, RecordsPastTheHundredthGoIntoTheExtendedPackage) {
  Folder oldFiles;
  Folder newFiles;
  for (int i = 0; i < 130; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d", i);
    // A third of random bytes rewritten in place with others: the positional record
    // copies the rest and carries the new third as it is, which neither the matcher's
    // compressed ops nor the file compressed whole can beat.
    oldFiles[name] = PatternBytes(30000, static_cast<std::uint32_t>(i));
    newFiles[name] = oldFiles[name];
    const Bytes rewritten = PatternBytes(10000, static_cast<std::uint32_t>(i + 1000));
    std::copy(rewritten.begin(), rewritten.end(), newFiles[name].begin() + 8000);
  }
  TempFolder root;
  LayOut(root, "old", oldFiles, kOldTime);
  LayOut(root, "new", newFiles, kNewTime);
  const Built built = Build(root, {}, false);
  ASSERT_TRUE(built.report.ok) << built.report.error;
  ASSERT_EQ(built.report.records.size(), 100u);
  ASSERT_EQ(built.report.extended.size(), 30u);
  EXPECT_EQ(built.report.records.back().target, "f099");
  EXPECT_EQ(built.report.extended.front().target, "f100");
  EXPECT_EQ(built.report.extended.front().reason, "past the 100 records of the fixed package");
  std::vector<ExtendedKind> kinds;
  const Product restored = Restore(oldFiles, built, &kinds);
  EXPECT_EQ(restored.problems, std::vector<std::string>());
  EXPECT_TRUE(restored.files == newFiles);

  const Built refused = Build(root, {}, true, 8, kWholeFileLimit, "refused.upk");
  EXPECT_FALSE(refused.report.ok);
  EXPECT_NE(refused.report.error.find("more than 100 records"), std::string::npos);
  EXPECT_FALSE(FileExists(root.file("refused.upk")));
  EXPECT_FALSE(FileExists(root.file("refused.upk.ext")));
}

// A record that reads or writes a name an earlier extended record touches goes into the
// extended package after it, whatever its size: restored first, in the fixed package, it
// would change the file before the extended record reads it.
TEST(ExtendedBuild, ARecordAfterAnExtendedOneOfTheSameNameFollowsIt) {
  const Bytes code = PatternBytes(60000, 1);
  Folder oldFiles{{"code.bin", code}};
  // code.bin is renamed to code2.bin, its data moved (an extended record that reads
  // code.bin), and a new code.bin of random bytes comes (a positional record would be as
  // small as any).
  Folder newFiles{{"code2.bin", Moved(code, 3)}, {"code.bin", PatternBytes(5000, 2)}};
  TempFolder root;
  LayOut(root, "old", oldFiles, kOldTime);
  LayOut(root, "new", newFiles, kNewTime);
  // zlib records stand alone, so that they can be put the other way round below.
  const Built built = Build(root, {{"code.bin", "code2.bin"}}, false, 8, kWholeFileLimit, "p.upk",
                            StreamCoder::Zlib);
  ASSERT_TRUE(built.report.ok) << built.report.error;
  EXPECT_TRUE(built.report.records.empty());
  ASSERT_EQ(built.report.extended.size(), 2u);
  EXPECT_EQ(built.report.extended[0].target, "code2.bin");
  EXPECT_EQ(built.report.extended[1].target, "code.bin");
  EXPECT_EQ(built.report.extended[1].reason, "after an extended record of the same name");
  std::vector<ExtendedKind> kinds;
  const Product restored = Restore(oldFiles, built, &kinds);
  EXPECT_EQ(restored.problems, std::vector<std::string>());
  EXPECT_TRUE(restored.files == newFiles);

  // In the other order, as a fixed record restored first would be, the rename finds the
  // new code.bin and refuses it.
  ExtendedTable table;
  ASSERT_EQ(ScanExtendedPackage(built.extended.data(),
                                static_cast<std::int32_t>(built.extended.size()), &table),
            ExtendedProblem::None);
  const auto second = built.extended.begin() + table.offsets[1];
  Built swapped = built;
  swapped.extended.assign(built.extended.begin(), built.extended.begin() + kExtendedHeaderSize);
  swapped.extended.insert(swapped.extended.end(), second, built.extended.end());
  swapped.extended.insert(swapped.extended.end(), built.extended.begin() + table.offsets[0],
                          second);
  const Product wrong = Restore(oldFiles, swapped, &kinds);
  EXPECT_EQ(wrong.problems, std::vector<std::string>{"another version of code.bin"});
}

// Retiring runs after every record. An old file dropped by the release whose name
// Windows takes as the name a --map writes is, on Windows, the file the map just made:
// it is not retired, and the build says what happens to it.
TEST(ExtendedBuild, AFileWhoseNameAMapWritesOnWindowsIsNotRetired) {
  Folder oldFiles{{"b.dat", PatternBytes(3000, 1)},
                  {"A.txt", PatternBytes(100, 2)},
                  {"gone.txt", PatternBytes(50, 3)}};
  Folder newFiles{{"a.txt", PatternBytes(3000, 4)}};
  TempFolder root;
  LayOut(root, "old", oldFiles, kOldTime);
  LayOut(root, "new", newFiles, kNewTime);
  const Built built = Build(root, {{"b.dat", "a.txt"}}, false);
  ASSERT_TRUE(built.report.ok) << built.report.error;
  std::vector<std::string> retired;
  for (const BuiltRecord& record : built.report.extended) {
    if (record.kind == ExtendedKind::RetireFile) {
      retired.push_back(record.source);
    }
  }
  EXPECT_EQ(retired, std::vector<std::string>{"gone.txt"});
  const auto said = std::find_if(
      built.report.warnings.begin(), built.report.warnings.end(), [](const std::string& warning) {
        return warning.find("A.txt") != std::string::npos &&
               warning.find("on Windows the record of a.txt writes over it") != std::string::npos;
      });
  EXPECT_NE(said, built.report.warnings.end());
}

// A file new under its name takes as its source an old file it moved from: one the
// release drops, or one it keeps as a stub a quarter of the size or less (which then
// gets its record after, without a source). Nothing else is taken.
struct MovedFileCase {
  const char* name;
  Folder oldFiles;
  Folder newFiles;
  std::map<std::string, std::string> sources;  // target -> the source its record names
  std::vector<std::string> order;              // targets of the file records, in order
};

void PrintTo(const MovedFileCase& c, std::ostream* out) {
  *out << c.name;
}

class MovedFiles : public ::testing::TestWithParam<MovedFileCase> {};

TEST_P(MovedFiles, TakeTheOldFileTheyMovedFromAndRestoreExactly) {
  const MovedFileCase& c = GetParam();
  TempFolder root;
  LayOut(root, "old", c.oldFiles, kOldTime);
  LayOut(root, "new", c.newFiles, kNewTime);
  const Built built = Build(root, {}, false);
  ASSERT_TRUE(built.report.ok) << built.report.error;
  std::map<std::string, std::string> sources;
  std::vector<std::string> order;
  for (const auto* records : {&built.report.records, &built.report.extended}) {
    for (const BuiltRecord& record : *records) {
      if (record.kind == ExtendedKind::Rebuild) {
        sources[record.target] = record.source;
        order.push_back(record.target);
      }
    }
  }
  EXPECT_EQ(sources, c.sources);
  EXPECT_EQ(order, c.order);
  std::vector<ExtendedKind> kinds;
  const Product restored = Restore(c.oldFiles, built, &kinds);
  EXPECT_EQ(restored.problems, std::vector<std::string>());
  EXPECT_TRUE(restored.files == c.newFiles);
}

const Bytes kScript = PatternBytes(100000, 41);

INSTANTIATE_TEST_SUITE_P(Cases, MovedFiles,
                         ::testing::Values(MovedFileCase{"StubLeftUnderTheOldName",
                                                         {{"app.js", kScript}},
                                                         {{"app2.js", Moved(kScript, 1)},
                                                          {"app.js", PatternBytes(300, 42)}},
                                                         {{"app2.js", "app.js"}, {"app.js", ""}},
                                                         {"app2.js", "app.js"}},
                                           MovedFileCase{"RenamedAndDropped",
                                                         {{"a.dat", kScript}},
                                                         {{"b.dat", Moved(kScript, 2)}},
                                                         {{"b.dat", "a.dat"}},
                                                         {"b.dat"}},
                                           MovedFileCase{"OtherBytes",
                                                         {{"a.dat", kScript}},
                                                         {{"b.dat", PatternBytes(100000, 43)}},
                                                         {{"b.dat", ""}},
                                                         {"b.dat"}},
                                           MovedFileCase{"OtherExtension",
                                                         {{"a.dat", kScript}},
                                                         {{"b.bin", Moved(kScript, 2)}},
                                                         {{"b.bin", ""}},
                                                         {"b.bin"}},
                                           MovedFileCase{"KeptAtMoreThanAQuarter",
                                                         {{"app.js", kScript}},
                                                         {{"_app.js", Moved(kScript, 1)},
                                                          {"app.js", PatternBytes(30000, 42)}},
                                                         {{"_app.js", ""}, {"app.js", "app.js"}},
                                                         {"_app.js", "app.js"}},
                                           MovedFileCase{"TooSmallToSearch",
                                                         {{"a.dat", PatternBytes(20000, 44)}},
                                                         {{"b.dat", PatternBytes(20000, 44)}},
                                                         {{"b.dat", ""}},
                                                         {"b.dat"}}),
                         [](const ::testing::TestParamInfo<MovedFileCase>& row) {
                           return std::string(row.param.name);
                         });

// ---- the command --------------------------------------------------------------

CommandResult RunTool(const std::vector<std::string>& arguments) {
  std::string command = ShellQuote(UPDPKG_PROGRAM);
  for (const std::string& argument : arguments) {
    command += " " + ShellQuote(argument);
  }
  return RunShellCommand(command);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ExtendedBuildCommand, ReportsEachRecordAndKeepsTheExtendedPackageInStep) {
  TempFolder root;
  const Bytes code = PatternBytes(40000, 4);
  // same.txt keeps its bytes and gets a new time.
  LayOut(root, "old", {{"app.exe", code}, {"old.txt", Bytes(10, 'o')}, {"same.txt", Bytes(9, 's')}},
         kOldTime);
  LayOut(
      root, "new",
      {{"app.exe", Moved(code, 1)}, {"data\\new.txt", Bytes(50, 'n')}, {"same.txt", Bytes(9, 's')}},
      kNewTime);
  const CommandResult run =
      RunTool({"build", root.file("old"), root.file("new"), "-o", root.file("p.upk")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "extended folder")) << run.out;
  EXPECT_TRUE(Contains(run.out, "extended retire")) << run.out;
  EXPECT_TRUE(Contains(run.out, "app.exe (data moved, positional ")) << run.out;
  EXPECT_TRUE(Contains(run.out, "p.upk.ext: 5 extended records")) << run.out;
  EXPECT_TRUE(Contains(run.err, "1 record only set a new time, their bytes are the same: same.txt"))
      << run.err;
  EXPECT_TRUE(Contains(run.out, "total: ")) << run.out;
  EXPECT_FALSE(Contains(run.err, "warning")) << run.err;
  EXPECT_EQ(ListFolder(root.path()),
            (std::vector<std::string>{"new", "old", "p.upk", "p.upk.ext", "p.upk.sum"}));

  // A build without extended records takes the earlier extended package away, which upd
  // would otherwise read beside the new package.
  const CommandResult fixed = RunTool(
      {"build", root.file("old"), root.file("new"), "-o", root.file("p.upk"), "--fixed-only"});
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_TRUE(Contains(fixed.err, "removed")) << fixed.err;
  EXPECT_TRUE(Contains(fixed.err, "lacks: a package cannot delete files")) << fixed.err;
  EXPECT_EQ(ListFolder(root.path()),
            (std::vector<std::string>{"new", "old", "p.upk", "p.upk.sum"}));

  // A refused build writes none of the three.
  const Bytes before = ReadFileBytes(root.file("p.upk"));
  WriteFileWithTime(root.file("new/late.txt"), Bytes{1}, std::int64_t{1} << 31);
  const CommandResult refused =
      RunTool({"build", root.file("old"), root.file("new"), "-o", root.file("q.upk")});
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(ListFolder(root.path()),
            (std::vector<std::string>{"new", "old", "p.upk", "p.upk.sum"}));
  EXPECT_TRUE(ReadFileBytes(root.file("p.upk")) == before);
}

}  // namespace
