// upd killed with SIGKILL at seeded moments during restores of random products. Each run
// makes its own product (4 to 16 files, in place, renamed and new, of 1 KiB to 600 KiB)
// and takes one of four ways: streamed or through images, with or without the checksum
// table beside the package. After each kill every record's source is still on disk (under
// its own name or its backup name) unless the record was finished; a second run, pointed
// at the backups in the file dialog, then leaves the folder exactly as the new version.
//   UPD_KILL_SEED  the seed of the products and kill moments (default fixed; printed)
//   UPD_KILL_RUNS  how many killed runs (default 32; scripts/test-kills runs 1,000)
//   UPD_KILL_TABLE_ONLY  1: every run with the table, which changes all or nothing
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/reliability/reliability_world.h"
#include "tests/reliability/upd_process.h"
#include "tests/support/package_builder.h"

namespace {

constexpr std::int32_t kOldTime = 1000000000;
constexpr std::int32_t kNewTime = 1100000000;

enum class Kind { InPlace, Renamed, NoSource };

struct ProductFile {
  Kind kind;
  std::string source;  // empty without a source
  std::string backup;
  std::string target;
  Bytes oldBytes;
  Bytes newBytes;
};

// The four ways a run can take, by its number.
struct Way {
  bool images;  // the images path, which the Windows program takes where memory allows
  bool table;   // a checksum table beside the package
};

// UPD_KILL_TABLE_ONLY=1 keeps to the two ways with the table (scripts/test-kills --table).
Way WayOfRun(int run) {
  const char* tableOnly = std::getenv("UPD_KILL_TABLE_ONLY");
  const bool table = tableOnly != nullptr && std::string(tableOnly) == "1";
  return Way{run % 2 == 1, table || (run / 2) % 2 == 1};
}

std::string WayName(const Way& way) {
  return std::string(way.images ? "images" : "streams") + (way.table ? ", table" : ", no table");
}

// A localisation: strings replaced in place here and there, and often a few bytes more or
// fewer at the end. Without a table an in-place file always changes its size: a target
// killed after its last byte and before its time would otherwise pass as its own source
// in the second run (the time question answered yes), which only the table can tell.
Bytes Localised(const Bytes& old, bool mayKeepSize, std::mt19937* random) {
  Bytes bytes = old;
  std::uniform_int_distribution<std::size_t> gap(500, 20000);
  for (std::size_t at = gap(*random); at + 64 < bytes.size(); at += gap(*random)) {
    for (std::size_t k = at; k < at + 1 + at % 63; ++k) {
      bytes[k] = static_cast<std::uint8_t>(bytes[k] + 1);
    }
  }
  const int change = std::uniform_int_distribution<int>(-100, 100)(*random);
  if (change == 0 && !mayKeepSize) {
    bytes.push_back(0x20);
  } else if (change > 0 || bytes.size() > 200) {
    bytes.resize(static_cast<std::size_t>(static_cast<long>(bytes.size()) + change), 0x20);
  }
  if (mayKeepSize && change % 3 == 0) {
    bytes.resize(old.size(), 0x20);
  }
  return bytes;
}

// Every name differs from the others after its first byte, so the backups never meet.
std::vector<ProductFile> MakeProduct(std::mt19937* random, bool table) {
  const int count = std::uniform_int_distribution<int>(4, 16)(*random);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<std::size_t> size(1024, 600 * 1024);
  std::vector<ProductFile> files;
  for (int i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", i);
    ProductFile file;
    const int k = kind(*random);
    file.kind = k == 3 ? Kind::NoSource : k == 2 ? Kind::Renamed : Kind::InPlace;
    const auto seed = static_cast<std::uint32_t>((*random)());
    if (file.kind == Kind::NoSource) {
      file.target = std::string("n") + number + ".txt";
      file.newBytes = PatternBytes(size(*random) / 2, seed);
    } else {
      file.source = file.kind == Kind::InPlace ? std::string("f") + number + ".bin"
                                               : std::string("s") + number + ".old";
      file.backup = "$" + file.source.substr(1);
      file.target = file.kind == Kind::InPlace ? file.source : std::string("t") + number + ".new";
      file.oldBytes = PatternBytes(size(*random), seed);
      file.newBytes = Localised(file.oldBytes, table || file.kind == Kind::Renamed, random);
    }
    files.push_back(file);
  }
  return files;
}

Bytes MakePackage(const std::vector<ProductFile>& files) {
  std::vector<TestRecord> records;
  for (const ProductFile& file : files) {
    records.push_back(
        BlockRecord(file.target, file.newBytes, kNewTime, file.source, file.oldBytes, kOldTime));
  }
  return EncodePackage(records);
}

Bytes MakeTable(const Bytes& package, const std::vector<ProductFile>& files) {
  std::vector<SumRow> rows;
  for (const ProductFile& file : files) {
    rows.push_back(SumRow{file.kind != Kind::NoSource, file.oldBytes, file.newBytes});
  }
  return EncodeChecksums(package, rows);
}

class KilledRuns : public ::testing::Test {
 protected:
  void SetUp() override { packagePath = world.outside() + "/product.upk"; }

  // A new product for the run, its package, and its table or none; the way's path.
  void MakeRun(std::mt19937* random, const Way& way) {
    files = MakeProduct(random, way.table);
    const Bytes package = MakePackage(files);
    WriteFileBytes(packagePath, package);
    std::filesystem::remove(packagePath + ".sum");
    if (way.table) {
      WriteFileBytes(packagePath + ".sum", MakeTable(package, files));
    }
    ::setenv("UPD_RESTORE_PATH", way.images ? "images" : "streams", 1);
    outsideBefore = Snapshot(world.outside());
  }

  void LayOutOldVersion() {
    ClearImmutableTree(world.start());
    std::filesystem::remove_all(world.start());
    std::filesystem::create_directory(world.start());
    for (const ProductFile& file : files) {
      if (file.kind != Kind::NoSource) {
        world.Put(file.source, file.oldBytes, kOldTime);
      }
    }
  }

  std::vector<std::string> RunArguments() const {
    return {"--package", packagePath, "--dir", world.start()};
  }

  // Nothing lost: each source is whole under one of its two names, or its record is done
  // (the backup goes only after the target has its bytes and its time).
  void ExpectNothingLost() const {
    for (const ProductFile& file : files) {
      if (file.kind == Kind::NoSource) {
        continue;
      }
      const bool own = HasBytes(world.In(file.source), file.oldBytes);
      const bool backup = HasBytes(world.In(file.backup), file.oldBytes);
      const bool done = HasBytes(world.In(file.target), file.newBytes) &&
                        FileModifiedTime(world.In(file.target)) == kNewTime;
      EXPECT_TRUE(own || backup || done) << file.source << " is lost";
    }
  }

  // The second run: the dialog is answered with the backup where there is one (once per
  // record: a refused backup would be a fault, not a reason to ask forever). `offered`
  // gets the sources it asked for.
  Finished Recover(std::vector<std::string>* asked) {
    UpdProcess process = StartUpd(RunArguments());
    std::vector<std::string>& offered = *asked;
    return DriveUpd(&process, [&](const std::string& name) -> std::string {
      const std::string backup = name.empty() ? "" : "$" + name.substr(1);
      if (backup.empty() || !FileExists(world.In(backup)) ||
          std::find(offered.begin(), offered.end(), name) != offered.end()) {
        return "";
      }
      offered.push_back(name);
      return world.In(backup);
    });
  }

  Tree OldVersion() const {
    Tree old;
    for (const ProductFile& file : files) {
      if (file.kind != Kind::NoSource) {
        old[file.source] = {'f', file.oldBytes, kOldTime};
      }
    }
    return old;
  }
  Tree NewVersionTree() const {
    Tree expected;
    for (const ProductFile& file : files) {
      expected[file.target] = {'f', file.newBytes, kNewTime};
    }
    return expected;
  }

  // With the table, a killed run leaves its journal while it is between the versions;
  // without one the folder holds one version whole, never a mix.
  void ExpectOneVersionOrJournal() const {
    if (FileExists(world.In("$upd-run.jnl"))) {
      return;
    }
    const Tree actual = Snapshot(world.start());
    EXPECT_TRUE(actual == OldVersion() || actual == NewVersionTree())
        << "killed without a journal, the folder holds a mix of the versions";
  }

  void ExpectNewVersion() const {
    Tree expected;
    for (const ProductFile& file : files) {
      expected[file.target] = {'f', file.newBytes, kNewTime};
    }
    const Tree actual = Snapshot(world.start());
    for (const auto& entry : actual) {
      EXPECT_EQ(expected.count(entry.first), 1u) << "left in the folder: " << entry.first;
    }
    for (const auto& entry : expected) {
      const auto found = actual.find(entry.first);
      ASSERT_NE(found, actual.end()) << "missing: " << entry.first;
      EXPECT_TRUE(found->second == entry.second) << "not the new version: " << entry.first;
    }
  }

  World world;
  std::vector<ProductFile> files;
  std::string packagePath;
  Tree outsideBefore;
};

TEST_F(KilledRuns, SourcesSurviveEveryKillAndASecondRunFinishesTheNewVersion) {
  const char* seedText = std::getenv("UPD_KILL_SEED");
  const char* runsText = std::getenv("UPD_KILL_RUNS");
  const std::uint32_t seed =
      seedText != nullptr ? static_cast<std::uint32_t>(std::strtoul(seedText, nullptr, 10)) : 1212;
  const int runs = runsText != nullptr ? std::atoi(runsText) : 32;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, 3000);

  int killed = 0;
  int caughtWithBackup = 0;  // kills that left a source under its backup name
  int undisturbed = 0;
  int journalLeft = 0;  // kills with the table that left the run's journal
  for (int run = 0; run < runs && !HasFailure(); ++run) {
    const Way way = WayOfRun(run);
    MakeRun(&random, way);
    const auto records = static_cast<int>(files.size());
    // The first product of each way first runs undisturbed: the package and the folder
    // are what the kills assume.
    if (run < 4) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) + " (" +
                   WayName(way) + "), undisturbed");
      LayOutOldVersion();
      UpdProcess process = StartUpd(RunArguments());
      const Finished finished = DriveUpd(&process, [](const std::string&) { return ""; });
      ASSERT_TRUE(finished.exited) << finished.printed;
      ASSERT_EQ(finished.status, 0) << finished.printed;
      ExpectNewVersion();
      undisturbed += 1;
    }
    // The moment: after a number of printed lines (one per restored record), and then a
    // few microseconds more, so that kills land inside reads, writes and renames too.
    int lines = std::uniform_int_distribution<int>(0, records)(random);
    int micros = delay(random);
    if (way.table) {
      // With the table the host draws a record's line once its target is flushed, with
      // the rest of its batch: for these products all at the end, after every move and
      // write. The kill lands anywhere in the time an undisturbed run of the product takes.
      LayOutOldVersion();
      const auto start = std::chrono::steady_clock::now();
      UpdProcess timed = StartUpd(RunArguments());
      const Finished finished = DriveUpd(&timed, [](const std::string&) { return ""; });
      ASSERT_TRUE(finished.exited && finished.status == 0) << finished.printed;
      const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
      lines = 0;
      micros = std::uniform_int_distribution<int>(0, static_cast<int>(took))(random);
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) + " (" +
                 WayName(way) + ", " + std::to_string(records) + " records): killed after " +
                 std::to_string(lines) + " lines + " + std::to_string(micros) + " us");
    LayOutOldVersion();
    UpdProcess process = StartUpd(RunArguments());
    std::string printed;
    const bool stillRunning = WaitForLines(&process, lines, &printed);
    if (stillRunning && micros > 0) {
      ::usleep(static_cast<useconds_t>(micros));
    }
    KillUpd(&process);
    killed += stillRunning ? 1 : 0;
    ExpectNothingLost();
    if (way.table) {
      ExpectOneVersionOrJournal();
      journalLeft += FileExists(world.In("$upd-run.jnl")) ? 1 : 0;
    }
    for (const ProductFile& file : files) {
      if (file.kind != Kind::NoSource && FileExists(world.In(file.backup))) {
        caughtWithBackup += 1;
        break;
      }
    }

    std::vector<std::string> asked;
    const Finished second = Recover(&asked);
    ASSERT_TRUE(second.exited) << second.printed;
    if (way.table) {
      // The killed run's journal tells the second how far it went: it finishes the run
      // or takes it back and runs it again, and asks for no file, whatever the moment.
      EXPECT_EQ(second.status, 0) << second.printed;
      EXPECT_TRUE(asked.empty()) << "the second run asked for " << asked.front();
    } else {
      // Records finished before the kill find no source and are cancelled (status 1).
      EXPECT_TRUE(second.status == 0 || second.status == 1) << second.printed;
    }
    // A run killed after its commit left every file restored: the second says so.
    EXPECT_TRUE(second.printed.find(u8"復元が終了しました") != std::string::npos ||
                (way.table && second.printed.find(u8"すべてのファイルはすでに復元されています。") !=
                                  std::string::npos))
        << second.printed;
    ExpectNewVersion();
    EXPECT_TRUE(Snapshot(world.outside()) == outsideBefore) << "the package or its folder changed";
  }
  ::unsetenv("UPD_RESTORE_PATH");
  std::printf(
      "killed runs: %d of %d killed while running, %d with a source under its backup "
      "name, %d with the journal of a run between the versions, %d undisturbed runs first "
      "(seed %u)\n",
      killed, runs, caughtWithBackup, journalLeft, undisturbed, static_cast<unsigned>(seed));
}

}  // namespace
