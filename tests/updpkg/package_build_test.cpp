// Whole packages built from real folders: a restore simulated record by record with
// ApplyDelta turns the old folder into the new one, and every package passes the
// restorer's own check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "package/apply_delta.h"
#include "package/package_check.h"
#include "package/package_format.h"
#include "tests/support/package_builder.h"
#include "tests/updpkg/op_stream_checks.h"
#include "tools/builder/package_build.h"

namespace {

using Folder = std::map<std::string, Bytes>;  // package names ('\') -> contents

// Package names separate folders with '\'; host paths need '/'.
std::string HostName(const std::string& name) {
  std::string host = name;
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

// Makes sub and each file's own parent folder, ignoring mkdir failures for folders that already
// exist. The final mkdir makes sub even when files is empty.
void LayOut(const TempFolder& root, const std::string& sub, const Folder& files,
            std::int64_t time) {
  for (const auto& [name, bytes] : files) {
    const std::string path = root.path() + "/" + sub + "/" + HostName(name);
    ::mkdir((root.path() + "/" + sub).c_str(), 0755);
    const std::size_t slash = path.rfind('/');
    ::mkdir(path.substr(0, slash).c_str(), 0755);
    // Times are spread by size, so a 70000-byte file gets time + 633 (70000 % 977) and an empty
    // one time itself; the time-only test recomputes this formula.
    WriteFileWithTime(path, bytes, time + static_cast<std::int64_t>(bytes.size() % 977));
  }
  ::mkdir((root.path() + "/" + sub).c_str(), 0755);
}

struct Generated {
  Folder oldFiles;
  Folder newFiles;
  // Old name to new name, one per renamed file, passed to the builder as its maps.
  std::vector<NameMap> maps;
};

// An old folder of files from 0 to a few MiB (most of them small), and a new one made of
// edits in place, appends, truncations, new files, dropped files and renames.
Generated Generate(std::uint32_t seed) {
  Generated g;
  const Bytes dice = PatternBytes(256, seed + 1000);
  std::size_t roll = 0;
  // A fixed sequence derived from the seed makes each run repeatable. Each call takes the next
  // byte cyclically and returns a value in [0, range).
  auto next = [&](std::uint32_t range) { return dice[roll++ % dice.size()] * 7919u % range; };
  // Between 6 and 10 old files.
  const int files = 6 + static_cast<int>(next(5));
  for (int i = 0; i < files; ++i) {
    // About one file in six is 1 MiB plus 0, 700001 or 1400002 bytes; the rest are under 40000
    // bytes.
    const std::size_t size = next(6) == 0 ? (std::size_t{1} << 20) + next(3) * 700001 : next(40000);
    // Files 2, 5, 8 go in the sub folder.
    const std::string name =
        (i % 3 == 2 ? "sub\\" : "") + std::string("file") + std::to_string(i) + ".dat";
    g.oldFiles[name] = PatternBytes(size, seed * 100 + static_cast<std::uint32_t>(i));
  }
  int index = 0;
  // The map is walked in name order, so which change a file gets depends on its sorted position
  // plus the seed.
  for (const auto& [name, bytes] : g.oldFiles) {
    Bytes changed = bytes;
    switch ((index++ + seed) % 7) {
      case 0:  // same
        break;
      case 1:  // edits in place, some unaligned
        // The bound calls next each pass, so the edit count is itself random. Each edit adds 1 to
        // a run of 1 to 40 bytes, clipped at the end.
        for (std::uint32_t k = 0; k < 1 + next(6) && !changed.empty(); ++k) {
          const std::size_t at = next(static_cast<std::uint32_t>(changed.size()));
          for (std::size_t j = at; j < at + 1 + next(40) && j < changed.size(); ++j) {
            changed[j] = static_cast<std::uint8_t>(changed[j] + 1);
          }
        }
        break;
      case 2: {  // append
        const Bytes extra = PatternBytes(next(20000), seed + 77);
        changed.insert(changed.end(), extra.begin(), extra.end());
        break;
      }
      case 3:  // truncate
        // Keeps a half, a third or a quarter.
        changed.resize(changed.size() / (2 + next(3)));
        break;
      case 4:  // dropped: the new folder lacks it
        // continue skips the store below, so the file is absent from the new folder.
        continue;
      case 5: {  // renamed, with an edit
        const std::string renamed = name + ".renamed";
        if (!changed.empty()) {
          changed[changed.size() / 2] ^= 0x5A;
        }
        g.newFiles[renamed] = changed;
        g.maps.push_back({name, renamed});
        // Stored only under the new name, with a map so the builder copies from the old one.
        continue;
      }
      case 6:  // grows with zeros (copied from the zero margin)
        changed.resize(changed.size() + next(30000), 0);
        break;
    }
    g.newFiles[name] = changed;
  }
  // Files with no old counterpart, including an empty one, which need records without a source.
  g.newFiles["new" + std::to_string(seed) + ".txt"] = PatternBytes(next(5000), seed + 5);
  g.newFiles["sub\\new.bin"] = PatternBytes(next(3000), seed + 6);
  g.newFiles["empty.new"] = Bytes();
  return g;
}

struct Restored {
  Folder files;
  std::vector<std::string> problems;
};

// What a restore of `package` over `start` yields, record by record in package order.
Restored SimulateRestore(const Bytes& package, Folder start,
                         const std::map<std::string, std::int64_t>& oldTimes) {
  // Records run over one evolving map, so a later record sees what earlier ones wrote or erased.
  Restored result{std::move(start), {}};
  RecordTable table;
  ScanPackage(package.data(), static_cast<std::int32_t>(package.size()), &table);
  for (std::int32_t row = 0; row < table.count; ++row) {
    RecordHeader h;
    ReadRecordHeader(package.data(), static_cast<std::int32_t>(package.size()), table.offsets[row],
                     &h);
    const Bytes* source = nullptr;
    // A missing source is noted and the record skipped. A size or time mismatch is noted but the
    // record still runs.
    if (HasSource(h)) {
      const auto found = result.files.find(h.sourceName);
      if (found == result.files.end()) {
        result.problems.push_back(std::string("no source ") + h.sourceName);
        continue;
      }
      source = &found->second;
      if (static_cast<std::int64_t>(source->size()) != h.sourceSize ||
          oldTimes.at(h.sourceName) != h.sourceTime) {
        result.problems.push_back(std::string("source size or time differs: ") + h.sourceName);
      }
    }
    // The op stream follows the fixed-size record header.
    Bytes stream(package.begin() + table.offsets[row] + kRecordHeaderSize,
                 package.begin() + table.offsets[row] + kRecordHeaderSize + h.opStreamLength);
    const Bytes target = ApplyStream(stream, h.newSize, source, nullptr);
    // A rename removes the old name. An in-place record keeps it and is overwritten below.
    if (source != nullptr && std::string(h.sourceName) != h.targetName) {
      result.files.erase(h.sourceName);
    }
    result.files[h.targetName] = target;
  }
  return result;
}

// Visitor callback; context points to an int that counts records with any problem. Record index
// and offset are ignored.
void CountProblem(void* context, std::int32_t, std::int64_t, const RecordCheck& check) {
  if (check.problem != RecordProblem::None) {
    *static_cast<int*>(context) += 1;
  }
}

struct Built {
  BuildReport report;
  Bytes package;
};

// Always fixedOnly with no progress callbacks. The package is read only on success, so a failed
// build leaves it empty.
Built Build(const TempFolder& root, int block, const std::vector<NameMap>& maps,
            const std::string& output = "package.upk", bool skipTimeOnly = false) {
  BuildOptions options;
  options.oldDir = root.path() + "/old";
  options.newDir = root.path() + "/new";
  options.output = root.path() + "/" + output;
  options.blockSize = block;
  options.maps = maps;
  options.skipTimeOnly = skipTimeOnly;
  // The fixed package alone, as it was before there was an extended one.
  options.fixedOnly = true;
  Built built{BuildPackage(options, BuildProgress{nullptr, nullptr, nullptr}), {}};
  if (built.report.ok) {
    built.package = ReadFileBytes(options.output);
  }
  return built;
}

TEST(PackageBuild, RoundTripOverGeneratedFolders) {
  for (std::uint32_t seed = 0; seed < 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Generated g = Generate(seed);
    TempFolder root;
    // Old and new times differ for every file, so even unchanged bytes give a record.
    LayOut(root, "old", g.oldFiles, 1000000000);
    LayOut(root, "new", g.newFiles, 1100000000);
    std::map<std::string, std::int64_t> oldTimes;
    // Times are read back from disk, since the package's source times are compared with what the
    // builder saw.
    for (const auto& [name, bytes] : g.oldFiles) {
      oldTimes[name] = FileModifiedTime(root.path() + "/old/" + HostName(name));
    }
    std::int64_t sizes[2] = {0, 0};
    // The same folders built byte-granular and in 8-byte blocks; sizes keeps both package lengths.
    for (const int block : {8, 1}) {
      SCOPED_TRACE("block " + std::to_string(block));
      const Built built = Build(root, block, g.maps);
      ASSERT_TRUE(built.report.ok) << built.report.error;
      sizes[block == 8 ? 0 : 1] = static_cast<std::int64_t>(built.package.size());

      int problems = 0;
      std::int32_t records = 0;
      CheckPackage(built.package.data(), static_cast<std::int32_t>(built.package.size()),
                   PackageCheckVisitor{&CountProblem, &problems}, &records);
      EXPECT_EQ(problems, 0);
      EXPECT_EQ(records, static_cast<std::int32_t>(built.report.records.size()));

      const Restored restored = SimulateRestore(built.package, g.oldFiles, oldTimes);
      EXPECT_TRUE(restored.problems.empty()) << restored.problems.front();
      // Dropped files stay in the restored map, because a package cannot delete, so only the new
      // folder's files are compared.
      for (const auto& [name, bytes] : g.newFiles) {
        ASSERT_EQ(restored.files.count(name), 1u) << name;
        EXPECT_TRUE(restored.files.at(name) == bytes) << name;
      }

      // Every record: the new file's time; in the block shape with --block 8.
      RecordTable table;
      ScanPackage(built.package.data(), static_cast<std::int32_t>(built.package.size()), &table);
      for (std::int32_t row = 0; row < table.count; ++row) {
        RecordHeader h;
        ReadRecordHeader(built.package.data(), static_cast<std::int32_t>(built.package.size()),
                         table.offsets[row], &h);
        EXPECT_EQ(h.newTime, FileModifiedTime(root.path() + "/new/" + HostName(h.targetName)));
        if (block == 8) {
          EXPECT_EQ(BlockShapeProblem(built.package.data() + table.offsets[row] + kRecordHeaderSize,
                                      h.opStreamLength, g.newFiles.at(h.targetName), HasSource(h)),
                    "")
              << h.targetName;
        } else {
          // Byte-granular ops still reach the new size and may run up to 100 bytes past it.
          std::int64_t output = 0;
          for (const ParsedOp& op :
               ParseOps(built.package.data() + table.offsets[row] + kRecordHeaderSize,
                        h.opStreamLength)) {
            output += op.count;
          }
          EXPECT_GE(output, h.newSize);
          EXPECT_LE(output, h.newSize + 100);
        }
      }
    }
    // The byte-granular package is never larger than the block one.
    EXPECT_LE(sizes[1], sizes[0]);
  }
}

// A large file, one in a subfolder that exists on both sides and an empty one.
const Folder kSameFiles{
    {"a.bin", PatternBytes(70000, 1)}, {"sub\\b", PatternBytes(9, 2)}, {"zero", Bytes()}};

TEST(PackageBuild, IdenticalFoldersGiveAnEmptyPackage) {
  TempFolder root;
  LayOut(root, "old", kSameFiles, 1000000000);
  LayOut(root, "new", kSameFiles, 1000000000);  // the same bytes and the same times
  const Built built = Build(root, 8, {});
  ASSERT_TRUE(built.report.ok) << built.report.error;
  EXPECT_TRUE(FileExists(root.path() + "/package.upk"));
  // The package file is still written, with no bytes in it.
  EXPECT_EQ(built.package.size(), 0u);
  EXPECT_TRUE(built.report.warnings.empty());
}

// The same bytes under a new time: a record that copies the file in place, so that the
// restore gives it the new time; --skip-time-only leaves such files out.
TEST(PackageBuild, SameBytesWithANewTimeGetARecordThatCopiesInPlace) {
  TempFolder root;
  LayOut(root, "old", kSameFiles, 1000000000);
  // Same bytes, new times 200000000 seconds later.
  LayOut(root, "new", kSameFiles, 1200000000);
  for (const int block : {8, 1}) {
    SCOPED_TRACE("block " + std::to_string(block));
    const Built built = Build(root, block, {});
    ASSERT_TRUE(built.report.ok) << built.report.error;
    std::vector<std::string> order;
    for (const BuiltRecord& record : built.report.records) {
      EXPECT_TRUE(record.timeOnly) << record.target;
      order.push_back(record.target + "<" + record.source);
    }
    // All three are in place (target equals source), in name order.
    EXPECT_EQ(order, (std::vector<std::string>{"a.bin<a.bin", "sub\\b<sub\\b", "zero<zero"}));

    int problems = 0;
    std::int32_t records = 0;
    CheckPackage(built.package.data(), static_cast<std::int32_t>(built.package.size()),
                 PackageCheckVisitor{&CountProblem, &problems}, &records);
    EXPECT_EQ(problems, 0);
    ASSERT_EQ(records, 3);
    RecordTable table;
    ScanPackage(built.package.data(), static_cast<std::int32_t>(built.package.size()), &table);
    for (std::int32_t row = 0; row < table.count; ++row) {
      RecordHeader h;
      ReadRecordHeader(built.package.data(), static_cast<std::int32_t>(built.package.size()),
                       table.offsets[row], &h);
      SCOPED_TRACE(h.targetName);
      const Bytes& bytes = kSameFiles.at(h.targetName);
      const std::int64_t size = static_cast<std::int64_t>(bytes.size());
      // From LayOut's formula: a.bin, 70000 bytes, gives 1200000633.
      EXPECT_EQ(h.newTime, 1200000000 + size % 977);
      EXPECT_EQ(h.sourceTime, 1000000000 + size % 977);
      EXPECT_EQ(h.sourceSize, size);
      // One copy op over the whole file: (size / 8 + 1) x 8 bytes in the block shape, the
      // size itself byte-granular (no op at all for an empty file).
      const std::vector<ParsedOp> ops =
          ParseOps(built.package.data() + table.offsets[row] + kRecordHeaderSize, h.opStreamLength);
      // a.bin gives 70008 and sub\b gives 16 with block 8. The empty file gives 8 with block 8 but
      // 0, so no op, with block 1.
      const std::int64_t output = block == 8 ? (size / 8 + 1) * 8 : size;
      if (output == 0) {
        EXPECT_TRUE(ops.empty());
      } else {
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_TRUE(ops[0].copy);
        EXPECT_EQ(ops[0].count, output);
      }
      const Bytes stream(
          built.package.begin() + table.offsets[row] + kRecordHeaderSize,
          built.package.begin() + table.offsets[row] + kRecordHeaderSize + h.opStreamLength);
      // Applying the copy over the file's own bytes must give them back unchanged.
      EXPECT_TRUE(ApplyStream(stream, h.newSize, &bytes, nullptr) == bytes);
    }

    // With skipTimeOnly every file here is left out, so the package is empty.
    const Built skipped = Build(root, block, {}, "skipped.upk", true);
    ASSERT_TRUE(skipped.report.ok) << skipped.report.error;
    EXPECT_EQ(skipped.package.size(), 0u);
  }
}

TEST(PackageBuild, RecordsComeMappedFirstThenByName) {
  TempFolder root;
  // Old has b, z, gone and m; new adds a, C and sub\c, maps z to y and m to m2, and keeps b and z.
  LayOut(root, "old", {{"b", Bytes{1}}, {"z", Bytes{2}}, {"gone", Bytes{3}}, {"m", Bytes{4}}},
         1000000000);
  LayOut(root, "new",
         {{"b", Bytes{5}},
          {"a", Bytes{6}},
          {"sub\\c", Bytes{7}},
          {"C", Bytes{8}},
          {"y", Bytes{2, 2}},
          {"z", Bytes{9}},
          {"m2", Bytes{4, 4}}},
         1000000000);
  const Built built = Build(root, 8, {{"z", "y"}, {"m", "m2"}});
  ASSERT_TRUE(built.report.ok) << built.report.error;
  // Mapped records come first in the order given; the rest follow by byte order of name, so 'C'
  // (uppercase) precedes "a" and "sub\c" falls between "b" and "z".
  std::vector<std::string> order;
  for (const BuiltRecord& record : built.report.records) {
    order.push_back(record.target + "<" + record.source);
  }
  // z was consumed by its map, so the new z has no source.
  EXPECT_EQ(order, (std::vector<std::string>{"y<z", "m2<m", "C<", "a<", "b<b", "sub\\c<", "z<"}));
  // The new folder "sub" is not in the old version (the restorer makes no folders), and
  // "gone" cannot be deleted by a package.
  ASSERT_EQ(built.report.warnings.size(), 2u);
  // The folder warning comes before the one for the file the package cannot delete.
  EXPECT_NE(built.report.warnings[0].find("in the folder sub,"), std::string::npos);
  EXPECT_NE(built.report.warnings[1].find("gone"), std::string::npos);
  // A second build gives the same bytes.
  EXPECT_EQ(Build(root, 8, {{"z", "y"}, {"m", "m2"}}, "again.upk").package, built.package);
}

}  // namespace
