// upd killed with SIGKILL at seeded moments during a restore of many large files. After
// each kill every record's source is still on disk (under its own name or its backup
// name) unless the record was finished; a second run, pointed at the backups in the file
// dialog, then leaves the folder exactly as the new version.
//   UPD_KILL_SEED  the seed of the kill moments (default fixed; printed on failure)
//   UPD_KILL_RUNS  how many killed runs (default 30)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
constexpr int kRecords = 20;

enum class Kind { InPlace, Renamed, NoSource };

struct ProductFile {
  Kind kind;
  std::string source;  // empty without a source
  std::string backup;
  std::string target;
  Bytes oldBytes;
  Bytes newBytes;
};

// Every name differs from the others after its first byte, so the backups never meet.
std::vector<ProductFile> MakeProduct() {
  std::vector<ProductFile> files;
  for (int i = 0; i < kRecords; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", i);
    ProductFile file;
    file.kind = i % 4 == 3 ? Kind::NoSource : i % 4 == 2 ? Kind::Renamed : Kind::InPlace;
    const auto seed = static_cast<std::uint32_t>(100 + i);
    if (file.kind == Kind::NoSource) {
      file.target = std::string("n") + number + ".txt";
      file.newBytes = PatternBytes(64 * 1024 + static_cast<std::size_t>(i), seed);
    } else {
      file.source = file.kind == Kind::InPlace ? std::string("f") + number + ".bin"
                                               : std::string("s") + number + ".old";
      file.backup = "$" + file.source.substr(1);
      file.target = file.kind == Kind::InPlace ? file.source : std::string("t") + number + ".new";
      file.oldBytes = PatternBytes(300 * 1024 + static_cast<std::size_t>(i) * 40 * 1024, seed);
      file.newBytes = file.oldBytes;
      // A localisation: strings replaced in place here and there, and the file grows
      // or shrinks a little at its end.
      for (std::size_t at = 5000; at + 64 < file.newBytes.size(); at += 9000) {
        for (std::size_t k = at; k < at + 64; ++k) {
          file.newBytes[k] = static_cast<std::uint8_t>(file.newBytes[k] + 1);
        }
      }
      file.newBytes.resize(file.newBytes.size() + (i % 2 == 0 ? 37 : 0) - (i % 2 == 1 ? 11 : 0),
                           0x20);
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

class KilledRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    files = MakeProduct();
    packagePath = world.outside() + "/product.upk";
    WriteFileBytes(packagePath, MakePackage(files));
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
  // record: a refused backup would be a fault, not a reason to ask forever).
  Finished Recover() {
    UpdProcess process = StartUpd(RunArguments());
    std::vector<std::string> offered;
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
  const int runs = runsText != nullptr ? std::atoi(runsText) : 30;
  std::mt19937 random(seed);
  // The moment: after a number of printed lines (one per restored record), and then a
  // few microseconds more, so that kills land inside reads, writes and renames too.
  std::uniform_int_distribution<int> anchor(0, kRecords);
  std::uniform_int_distribution<int> delay(0, 3000);

  // First, an undisturbed run: the package and the folder are what the kills assume.
  LayOutOldVersion();
  {
    UpdProcess process = StartUpd(RunArguments());
    const Finished finished = DriveUpd(&process, [](const std::string&) { return ""; });
    ASSERT_TRUE(finished.exited) << finished.printed;
    ASSERT_EQ(finished.status, 0) << finished.printed;
    ExpectNewVersion();
  }

  int killed = 0;
  int caughtWithBackup = 0;  // kills that left a source under its backup name
  for (int run = 0; run < runs && !HasFailure(); ++run) {
    const int lines = anchor(random);
    const int micros = delay(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) +
                 ": killed after " + std::to_string(lines) + " lines + " + std::to_string(micros) +
                 " us");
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
    for (const ProductFile& file : files) {
      if (file.kind != Kind::NoSource && FileExists(world.In(file.backup))) {
        caughtWithBackup += 1;
        break;
      }
    }

    const Finished second = Recover();
    ASSERT_TRUE(second.exited) << second.printed;
    // Records finished before the kill find no source and are cancelled: status 1.
    EXPECT_TRUE(second.status == 0 || second.status == 1) << second.printed;
    EXPECT_NE(second.printed.find(u8"復元が終了しました"), std::string::npos) << second.printed;
    ExpectNewVersion();
  }
  EXPECT_TRUE(Snapshot(world.outside()) == outsideBefore) << "the package or its folder changed";
  std::printf(
      "killed runs: %d of %d killed while running, %d with a source under its backup "
      "name (seed %u)\n",
      killed, runs, caughtWithBackup, static_cast<unsigned>(seed));
}

}  // namespace
