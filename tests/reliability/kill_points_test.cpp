// A run with the checksum table stopped at every point where it changes the disk. For each
// small product (files rebuilt in place and renamed, a new file over the user's own, a chain,
// folders made, a file retired, extended rebuilds), a child process runs the real engine and
// dies before its k-th change, for every k of an undisturbed run; then:
//   - every old file's bytes are still somewhere in the folder, or its new version is whole;
//   - a second run, in the same folder or in the folder moved to another name, asks nothing
//     and leaves exactly the new version: names, bytes and times, nothing beside it.
// And a second run started while the first waits at its k-th change shows one box and
// changes nothing; the first then finishes as if alone.
//   UPD_KILL_POINTS_EVERY  test every n-th point only (default 1: all of them)
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/test_hooks.h"
#include "restore/restore_run.h"
#include "tests/reliability/reliability_world.h"
#include "tests/support/extended_builder.h"
#include "tests/support/package_builder.h"
#include "tests/support/scripted_ui.h"

namespace {

constexpr std::int32_t kOldTime = 1000000000;
constexpr std::int32_t kNewTime = 1100000000;
constexpr int kKilledStatus = 91;
const std::string kBusy = "復元中|別の復元が実行中です。終わってから実行してください。";

struct File {
  Bytes bytes;
  std::int32_t time;
};
using Files = std::map<std::string, File>;  // name -> file; a name ending in '/' is a folder

struct Product {
  const char* name;
  Files old;
  Bytes package;
  Bytes extended;
  Bytes checksums;
};

Bytes Changed(const Bytes& old, std::size_t at, std::size_t grow) {
  Bytes bytes = old;
  bytes[at] ^= 0x5A;
  bytes.resize(bytes.size() + grow, 0x20);
  return bytes;
}

// a.dll in place, b.old to b.dat, c.txt new over the user's own, and a file of the
// product at a backup's name.
Product Rebuilds() {
  const Bytes a = PatternBytes(40000, 1);
  const Bytes b = PatternBytes(3000, 2);
  const Bytes newA = Changed(a, 35000, 10);
  const Bytes newB = Changed(b, 10, 0);
  const Bytes newC = PatternBytes(500, 3);
  Product product{"Rebuilds", {}, {}, {}, {}};
  product.old = {{"a.dll", {a, kOldTime}},
                 {"b.old", {b, kOldTime}},
                 {"c.txt", {PatternBytes(100, 4), kOldTime}},
                 {"$.dll", {PatternBytes(60, 5), kOldTime}}};
  product.package = EncodePackage({BlockRecord("a.dll", newA, kNewTime, "a.dll", a, kOldTime),
                                   BlockRecord("b.dat", newB, kNewTime, "b.old", b, kOldTime),
                                   BlockRecord("c.txt", newC, kNewTime, "", {}, 0)});
  product.checksums =
      EncodeChecksums(product.package, {{true, a, newA}, {true, b, newB}, {false, {}, newC}});
  return product;
}

// b.old to b.mid, then b.mid rebuilt in place.
Product Chain() {
  const Bytes b = PatternBytes(5000, 6);
  const Bytes mid = Changed(b, 100, 0);
  const Bytes last = Changed(mid, 4000, 20);
  Product product{"Chain", {}, {}, {}, {}};
  product.old = {{"b.old", {b, kOldTime}}};
  product.package = EncodePackage({BlockRecord("b.mid", mid, kNewTime, "b.old", b, kOldTime),
                                   BlockRecord("b.mid", last, kNewTime, "b.mid", mid, kNewTime)});
  product.checksums = EncodeChecksums(product.package, {{true, b, mid}, {true, mid, last}});
  return product;
}

// Extended records: two folders made, b.dat's bytes moved into a file in them, a file
// retired from a folder the release drops, the folder, and a.dll rebuilt in place.
Product Extended() {
  const Bytes a = PatternBytes(20000, 7);
  const Bytes b = PatternBytes(20000, 11);
  const Bytes gone = PatternBytes(700, 8);
  const std::vector<Piece> moved = {CopyPiece(10000, 10000), AddPiece(0, Bytes(64, 3)),
                                    LiteralPiece(PatternBytes(300, 9))};
  const std::vector<Piece> inPlace = {CopyPiece(0, 5000), LiteralPiece(PatternBytes(40, 10)),
                                      CopyPiece(5040, 14960)};
  Product product{"Extended", {}, {}, {}, {}};
  product.old = {
      {"a.dll", {a, kOldTime}}, {"b.dat", {b, kOldTime}}, {"olddir/gone.txt", {gone, kOldTime}}};
  product.extended =
      EncodeExtended({ExtendedFolder("f\\g"),
                      ExtendedRebuild("f\\g\\n.bin", kNewTime, "b.dat", b, kOldTime, moved),
                      ExtendedRetire("olddir\\gone.txt", gone, kOldTime),
                      ExtendedRebuild("a.dll", kNewTime, "a.dll", a, kOldTime, inPlace),
                      ExtendedDropFolder("olddir")});
  product.checksums = EncodeChecksumsV2(
      product.package, {}, product.extended,
      {{}, {true, b, Assemble(b, moved)}, {true, gone, {}}, {true, a, Assemble(a, inPlace)}, {}});
  return product;
}

const Product* shellProduct = nullptr;

const std::uint8_t* LockPackage(void*, std::int32_t* size) {
  *size = static_cast<std::int32_t>(shellProduct->package.size());
  return shellProduct->package.empty() ? nullptr : shellProduct->package.data();
}
const std::uint8_t* LockChecksums(void*, std::int32_t* size) {
  *size = static_cast<std::int32_t>(shellProduct->checksums.size());
  return shellProduct->checksums.data();
}
const std::uint8_t* LockExtended(void*, std::int32_t* size) {
  *size = static_cast<std::int32_t>(shellProduct->extended.size());
  return shellProduct->extended.empty() ? nullptr : shellProduct->extended.data();
}
void Release(void*) {}
void Close(void*, WindowHandle, const RunSummary&) {}
int mainWindow;

// The real engine over the product's package in `folder`, with a user who answers every
// question Yes and cancels every dialog.
RunSummary RunIn(const Product& product, const std::string& folder) {
  shellProduct = &product;
  RunShell shell = {nullptr, LockPackage, Release, Close, LockChecksums};
  shell.lockExtended = LockExtended;
  return RunRestore(&mainWindow, shell, (folder + "/").c_str());
}

void LayOut(const Product& product, const std::string& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const auto& file : product.old) {
    std::filesystem::create_directories(
        std::filesystem::path(folder + "/" + file.first).parent_path());
    WriteFileWithTime(folder + "/" + file.first, file.second.bytes, file.second.time);
  }
}

// The changes a child may still make, and what it does at the last: die, or wait for the
// parent (a byte on `go`) after telling it (a byte on `ready`).
int changesLeft = 0;
int counted = 0;
bool waitAtTheLast = false;
int readyPipe = -1;
int goPipe = -1;

void Count(const char*, const char*) {
  counted += 1;
}

void StopBeforeChange(const char*, const char*) {
  if (--changesLeft != 0) {
    return;
  }
  if (!waitAtTheLast) {
    ::_exit(kKilledStatus);
  }
  char byte = 1;
  if (::write(readyPipe, &byte, 1) != 1 || ::read(goPipe, &byte, 1) != 1) {
    ::_exit(2);
  }
}

// Runs the product in `folder` in a child that stops before its change number `k` (1 for
// the first): dies there, or waits there while `meanwhile` runs in the parent. The child's
// exit status.
int RunStoppedAt(const Product& product, const std::string& folder, int k,
                 const std::function<void()>& meanwhile = nullptr) {
  int ready[2];
  int go[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0) {
    return -1;
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    readyPipe = ready[1];
    goPipe = go[0];
    changesLeft = k;
    waitAtTheLast = meanwhile != nullptr;
    InstallScriptedUi();
    ListenToChanges(StopBeforeChange);
    const RunSummary summary = RunIn(product, folder);
    ::_exit(summary.outcome == RunEnding::AllRestored ? 0 : 1);
  }
  ::close(ready[1]);
  ::close(go[0]);
  if (meanwhile) {
    char byte = 0;
    if (::read(ready[0], &byte, 1) == 1) {
      meanwhile();
    }
    byte = 1;
    if (::write(go[1], &byte, 1) != 1) {
      ADD_FAILURE() << "the child did not wait";
    }
  }
  ::close(ready[0]);
  ::close(go[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every old file's bytes stand somewhere in the folder, unless its name holds its new
// version whole, or it was retired and is gone.
std::string Lost(const Product& product, const Tree& now, const Tree& finished) {
  for (const auto& file : product.old) {
    bool found = false;
    for (const auto& entry : now) {
      found = found || (entry.second.kind == 'f' && entry.second.bytes == file.second.bytes);
    }
    const auto there = now.find(file.first);
    const auto done = finished.find(file.first);
    const bool newWhole =
        done != finished.end() && there != now.end() && there->second.bytes == done->second.bytes;
    const bool retired = done == finished.end() && there == now.end();
    if (!found && !newWhole && !retired) {
      return file.first;
    }
  }
  return "";
}

// A folder's snapshot with the folders' own times left out: those are the clock's.
Tree FilesOf(const std::string& folder) {
  Tree tree = Snapshot(folder);
  for (auto& entry : tree) {
    if (entry.second.kind == 'd') {
      entry.second.time = 0;
    }
  }
  return tree;
}

int Every() {
  const char* every = std::getenv("UPD_KILL_POINTS_EVERY");
  const int n = every != nullptr ? std::atoi(every) : 1;
  return n > 0 ? n : 1;
}

class KillPoints : public ::testing::TestWithParam<Product (*)()> {
 protected:
  void SetUp() override {
    product = GetParam()();
    folder = root.path() + "/product";
    // The undisturbed run: how many changes it makes, and the new version it leaves.
    LayOut(product, folder);
    ScriptedUi& ui = InstallScriptedUi();
    counted = 0;
    ListenToChanges(Count);
    const RunSummary summary = RunIn(product, folder);
    ListenToChanges(nullptr);
    changes = counted;
    RecordProperty("changes", changes);
    finished = FilesOf(folder);
    ASSERT_EQ(summary.outcome, RunEnding::AllRestored) << (ui.events.empty() ? "" : ui.events[0]);
    ASSERT_GT(changes, 10);
  }

  // Runs again in `where` and expects the new version, without a question.
  void ExpectFinishedBySecondRun(const std::string& where, int k) {
    ScriptedUi& ui = InstallScriptedUi();
    const RunSummary summary = RunIn(product, where);
    // Killed after its commit, the run had restored every file: the second finds them so.
    EXPECT_TRUE(summary.outcome == RunEnding::AllRestored ||
                summary.outcome == RunEnding::AlreadyRestored)
        << "stopped before change " << k;
    EXPECT_TRUE(ui.dialogs.empty()) << "stopped before change " << k;
    std::string shown;
    for (const std::string& event : ui.events) {
      shown += event + "\n";
    }
    EXPECT_EQ(ui.boxes.size(), 1u) << "stopped before change " << k << ":\n" << shown;
    EXPECT_TRUE(FilesOf(where) == finished)
        << "stopped before change " << k << ": not the new version, whole";
  }

  TempFolder root;
  Product product;
  std::string folder;
  int changes = 0;
  Tree finished;
};

TEST_P(KillPoints, AKilledRunLosesNothingAndTheNextRunEndsNew) {
  for (int k = 1; k <= changes; k += Every()) {
    LayOut(product, folder);
    ASSERT_EQ(RunStoppedAt(product, folder, k), kKilledStatus) << "change " << k;
    const std::string lost = Lost(product, FilesOf(folder), finished);
    EXPECT_EQ(lost, "") << "stopped before change " << k << ": lost";
    ExpectFinishedBySecondRun(folder, k);
  }
}

// A product folder renamed (or moved to another drive) after the kill: the journal names
// every file inside its own folder, and settles there.
TEST_P(KillPoints, AKilledRunsFolderMovedElsewhereIsSettledWhereItIs) {
  const std::string moved = root.path() + "/moved";
  for (int k = 1; k <= changes; k += Every()) {
    LayOut(product, folder);
    std::filesystem::remove_all(moved);
    ASSERT_EQ(RunStoppedAt(product, folder, k), kKilledStatus) << "change " << k;
    std::filesystem::rename(folder, moved);
    ExpectFinishedBySecondRun(moved, k);
  }
}

// A second start while the first run works (a double click while the check shows nothing):
// one box, nothing changed; the first run then ends as if alone.
TEST_P(KillPoints, ASecondRunMeanwhileChangesNothing) {
  for (int k = 1; k <= changes; k += Every()) {
    LayOut(product, folder);
    Tree before;
    Tree after;
    std::vector<std::string> boxes;
    RunEnding outcome = RunEnding::AsAlways;
    const int status = RunStoppedAt(product, folder, k, [&] {
      before = FilesOf(folder);
      ScriptedUi& ui = InstallScriptedUi();
      outcome = RunIn(product, folder).outcome;
      for (const ShownBox& box : ui.boxes) {
        boxes.push_back(box.caption + "|" + box.text);
      }
      after = FilesOf(folder);
    });
    EXPECT_EQ(outcome, RunEnding::Busy) << "second run at change " << k;
    EXPECT_EQ(boxes, std::vector<std::string>{kBusy}) << "second run at change " << k;
    EXPECT_TRUE(before == after) << "the second run changed the folder at change " << k;
    EXPECT_EQ(status, 0) << "the first run did not finish after change " << k;
    EXPECT_TRUE(FilesOf(folder) == finished) << "not the new version after change " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Products, KillPoints, ::testing::Values(Rebuilds, Chain, Extended),
                         [](const ::testing::TestParamInfo<Product (*)()>& param) {
                           return std::string(param.param().name);
                         });

}  // namespace
