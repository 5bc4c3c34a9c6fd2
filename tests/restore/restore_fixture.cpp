#include "tests/restore/restore_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio/fileio.h"
#include "restore/restore_state.h"

namespace {

const Bytes* runPackage = nullptr;
const Bytes* runChecksums = nullptr;
const Bytes* runProductName = nullptr;
const Bytes* runExtended = nullptr;
const Bytes* runCaption = nullptr;
const Bytes* runUndoMark = nullptr;
int released = 0;
int closed = 0;
int mainWindow;

const std::uint8_t* Lock(void*, std::int32_t* size) {
  *size = static_cast<std::int32_t>(runPackage->size());
  return runPackage->empty() ? nullptr : runPackage->data();
}
const std::uint8_t* LockChecksums(void*, std::int32_t* size) {
  *size = static_cast<std::int32_t>(runChecksums->size());
  return runChecksums->empty() ? nullptr : runChecksums->data();
}
const std::uint8_t* LockProductName(void*, std::int32_t* size) {
  *size = static_cast<std::int32_t>(runProductName->size());
  return runProductName->empty() ? nullptr : runProductName->data();
}
const std::uint8_t* LockCaption(void*, std::int32_t* size) {
  *size = static_cast<std::int32_t>(runCaption->size());
  return runCaption->empty() ? nullptr : runCaption->data();
}
const std::uint8_t* LockUndoMark(void*, std::int32_t* size) {
  *size = static_cast<std::int32_t>(runUndoMark->size());
  return runUndoMark->empty() ? nullptr : runUndoMark->data();
}
const std::uint8_t* LockExtended(void*, std::int32_t* size) {
  *size = static_cast<std::int32_t>(runExtended->size());
  return runExtended->empty() ? nullptr : runExtended->data();
}
void Release(void*) {
  released += 1;
}
void Close(void*, WindowHandle, const RunSummary&) {
  closed += 1;
}

}  // namespace

const std::string kFinished = "復元が終了しました";
const std::string kInterrupted = "復元が中断されました";
const std::string kFinalCaption = "Quillfern日本語化";
const std::string kContinue = "処理を続けますか？";
const std::string kContinueCaption = "継続確認";

std::string FinalBox(bool interrupted) {
  return kFinalCaption + "|" + (interrupted ? kInterrupted : kFinished);
}
std::string ContinueBox() {
  return kContinueCaption + "|" + kContinue;
}
std::string RestoredLine(const std::string& name) {
  return name + " を復元しました";
}
std::string NothingChangedBox(const std::string& why) {
  return kFinalCaption + "|復元できませんでした。ファイルは何も変更されていません。\n" + why;
}
std::string NotTakenBackBox(const std::string& lines, const std::string& why) {
  return kFinalCaption + "|復元できませんでした。元に戻せなかったファイルがあります。\n" + lines +
         "\n" + why + "\nもう一度実行すると、元に戻す処理を続けます。";
}
const std::string kAlreadyRestoredBox =
    kFinalCaption + "|すべてのファイルはすでに復元されています。";
const std::string kBusyBox = "復元中|別の復元が実行中です。終わってから実行してください。";
std::string FailedFileWhy(const std::string& name) {
  return "原因のファイル: " + name;
}
const std::string kStoppedWhy = "復元を中止しました。";
std::string LeftOutQuestionBox(const std::string& list) {
  return kContinueCaption + "|次のファイルは元ファイルが指定されなかったため復元できません。\n" +
         list +
         "\nこれらのファイルを除いて復元を続けますか？\n（いいえを選ぶと何も変更せずに終了します）";
}
std::string LeftOutBox(const std::string& list) {
  return kFinalCaption + "|復元が終了しました。次のファイルは復元されていません。\n" + list;
}

void RestoreTest::SetUp() {
  // The whole suite runs twice, through each way a record can be rebuilt; a test that
  // needs one way says so itself.
  const char* path = std::getenv("UPD_RESTORE_PATH");
  const std::string way = path != nullptr ? path : "";
  restorePath = way == "images"    ? RestorePath::ImagesFirst
                : way == "streams" ? RestorePath::Streams
                                   : RestorePath::Platform;
  SetRunChoices(&run, nullptr, restorePath);
  ui = &InstallScriptedUi();
  startFolder = folder.path() + kFolderSeparator;
  SetProductName(&run, nullptr, 0);
  SetUpSourceDialog(&run, &mainWindow);
  std::snprintf(run.BaseFolder, sizeof run.BaseFolder, "%s", startFolder.c_str());
}

RunSummary RestoreTest::Run(const std::vector<TestRecord>& records) {
  return RunBytes(EncodePackage(records));
}

RunSummary RestoreTest::RunBytes(const Bytes& bytes) {
  package = bytes;
  runPackage = &package;
  released = 0;
  closed = 0;
  runChecksums = &checksums;
  runProductName = &productName;
  runExtended = &extended;
  runCaption = &caption;
  runUndoMark = &undoMark;
  RunShell shell = {nullptr, Lock, Release, Close, LockChecksums, LockProductName};
  shell.lockExtended = LockExtended;
  shell.lockCaption = LockCaption;
  shell.lockUndoMark = LockUndoMark;
  shell.restorePath = restorePath;
  shell.flushWrites = flushWrites;
  const RunSummary summary = RunRestore(&mainWindow, shell, startFolder.c_str());
  // The run always gives the package back and closes the window, whatever happened.
  EXPECT_EQ(released, 1);
  EXPECT_EQ(closed, 1);
  for (const ShownBox& box : ui->boxes) {
    EXPECT_EQ(box.owner, &mainWindow) << box.text;
    EXPECT_TRUE(box.style == (kBoxIconWarning | kBoxOk) ||
                box.style == (kBoxIconWarning | kBoxYesNo))
        << box.style;
  }
  return summary;
}

void RestoreTest::Put(const std::string& name, const Bytes& bytes, std::int32_t time) {
  WriteFileWithTime(Path(name), bytes, time);
}

std::string RestoreTest::BaseFolderNow() const {
  return run.BaseFolder;
}

std::vector<std::string> RestoreTest::Boxes() const {
  std::vector<std::string> boxes;
  for (const ShownBox& box : ui->boxes) {
    boxes.push_back(box.caption + "|" + box.text);
  }
  return boxes;
}

TestRecord Rebuild(const std::string& targetName, const Bytes& target,
                   const std::string& sourceName, const Bytes& source, std::int32_t sourceTime) {
  return BlockRecord(targetName, target, kNewTime, sourceName, source, sourceTime);
}

TestRecord Create(const std::string& targetName, const Bytes& target) {
  return BlockRecord(targetName, target, kNewTime, "", {}, 0);
}

void RestoreTest::ExpectRebuiltOrRefused(const RunSummary& summary, const std::string& name,
                                         bool right, const Bytes& target, const Bytes& other,
                                         const std::string& versionBox) const {
  if (right) {
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{FinalBox()});
    EXPECT_TRUE(Read(name) == target);
  } else {
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(Boxes().front(), versionBox);
    EXPECT_TRUE(Read(name) == other);
  }
}
