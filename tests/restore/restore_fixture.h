// A real product folder, the scripted user, and a package run through the real engine.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "restore/restore_run.h"
#include "restore/restore_state.h"
#include "tests/support/package_builder.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

constexpr std::int32_t kOldTime = 1000000000;  // 2001-09-09
constexpr std::int32_t kNewTime = 1100000000;  // 2004-11-09

class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Runs the whole package through RunRestore from startFolder (the product folder
  // unless a test says otherwise).
  RunSummary Run(const std::vector<TestRecord>& records);
  RunSummary RunBytes(const Bytes& package);

  // Lays a file into the product folder (or any path) with a modification time.
  void Put(const std::string& name, const Bytes& bytes, std::int32_t time = kOldTime);
  std::string Path(const std::string& name) const { return folder.file(name); }
  Bytes Read(const std::string& name) const { return ReadFileBytes(Path(name)); }
  bool Exists(const std::string& name) const { return FileExists(Path(name)); }
  std::vector<std::string> Names() const { return ListFolder(folder.path()); }
  // The base folder of `run`, the state the tests of single steps hand to them.
  std::string BaseFolderNow() const;
  // The captions and texts of the boxes shown, in order, as "caption|text".
  std::vector<std::string> Boxes() const;
  // After a run over `name`, which held the right source (`right`) or `other`, another
  // build of it: the right one rebuilt to `target` with no question, the other refused
  // with `versionBox` first and left as it was.
  void ExpectRebuiltOrRefused(const RunSummary& summary, const std::string& name, bool right,
                              const Bytes& target, const Bytes& other,
                              const std::string& versionBox) const;

  TempFolder folder;
  std::string startFolder;
  // The checksum table, the product's name and the extended package handed to the run
  // with the package; none when empty.
  Bytes checksums;
  Bytes productName;
  Bytes extended;
  // The patcher's own caption and its undo mark; none when empty.
  Bytes caption;
  Bytes undoMark;
  // The way records are rebuilt, as UPD_RESTORE_PATH says (the suite runs once each way).
  RestorePath restorePath = RestorePath::Platform;
  // Off where a test is about bytes, not the disk, and writes files large enough for the
  // flushes to be most of its time.
  bool flushWrites = true;
  RestoreRun run{};
  ScriptedUi* ui = nullptr;
  Bytes package;
};

// The texts as the user sees them (CP932 bytes, like the engine's).
extern const std::string kFinished;
extern const std::string kInterrupted;
extern const std::string kFinalCaption;
extern const std::string kContinue;
extern const std::string kContinueCaption;
std::string FinalBox(bool interrupted = false);
std::string ContinueBox();
std::string RestoredLine(const std::string& name);
// The ends of a run with a checksum table, which changes all or nothing: nothing changed,
// and why (a file that failed, the user's stop, too little room); the question after the
// first pass about files whose sources were not given; restored but for those files.
std::string NothingChangedBox(const std::string& why);
std::string FailedFileWhy(const std::string& name);
// A failure whose take-back could not put everything back: a line for each file left
// behind, and why the run failed.
std::string NotTakenBackBox(const std::string& lines, const std::string& why);
// Another run works in the folder.
extern const std::string kBusyBox;
// A second run finds every file restored already.
extern const std::string kAlreadyRestoredBox;
extern const std::string kStoppedWhy;
std::string LeftOutQuestionBox(const std::string& list);
std::string LeftOutBox(const std::string& list);

// A record turning `source` bytes into `target` bytes (8-byte blocks), with the default times.
TestRecord Rebuild(const std::string& targetName, const Bytes& target,
                   const std::string& sourceName, const Bytes& source,
                   std::int32_t sourceTime = kOldTime);
TestRecord Create(const std::string& targetName, const Bytes& target);
