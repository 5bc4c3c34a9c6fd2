#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "fileio/fileio.h"
#include "restore/restore_state.h"
#include "tests/restore/restore_fixture.h"

namespace {

using RestoreRunTest = RestoreTest;

TEST_F(RestoreRunTest, EmptyPackageShowsOnlyTheFinishedMessage) {
  const RunSummary summary = Run({});
  EXPECT_EQ(summary.attempted, 0);
  EXPECT_EQ(ui->events, std::vector<std::string>{"box:" + FinalBox()});
}

TEST_F(RestoreRunTest, ContinuePromptAfterEachFailedRecord) {
  // Records 0 and 2 fail (their sources are missing and the dialog is cancelled).
  const Bytes old = PatternBytes(100, 3);
  struct Case {
    const char* name;
    std::vector<int> answers;
    bool interrupted;
    std::vector<std::string> created;  // targets written by the records without a source
  };
  const Case cases[] = {
      {"yes twice", {kAnswerYes, kAnswerYes}, false, {"one.txt", "two.txt"}},
      {"no at the first", {kAnswerNo}, true, {}},
      {"yes then no", {kAnswerYes, kAnswerNo}, true, {"one.txt"}},
      {"boxes that cannot be shown", {kAnswerNone, kAnswerNone}, false, {"one.txt", "two.txt"}},
  };
  for (const Case& c : cases) {
    TempFolder product;
    startFolder = product.path() + kFolderSeparator;
    ui = &InstallScriptedUi();
    ui->yesNoAnswers.assign(c.answers.begin(), c.answers.end());
    const RunSummary summary = Run({Rebuild("x", old, "missing1", old), Create("one.txt", {1}),
                                    Rebuild("y", old, "missing2", old), Create("two.txt", {2})});
    EXPECT_EQ(summary.interrupted, c.interrupted) << c.name;
    EXPECT_EQ(ListFolder(product.path()), c.created) << c.name;
    std::vector<std::string> boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), FinalBox(c.interrupted)) << c.name;
    std::size_t prompts = 0;
    for (const std::string& box : boxes) {
      prompts += box == ContinueBox() ? 1 : 0;
    }
    EXPECT_EQ(prompts, c.answers.size()) << c.name;
  }
}

TEST_F(RestoreRunTest, LastRecordFailingStillAsks) {
  ui->yesNoAnswers = {kAnswerNo};
  const Bytes old = PatternBytes(10, 4);
  const RunSummary summary = Run({Create("a.txt", {1}), Rebuild("b", old, "missing", old)});
  EXPECT_TRUE(summary.interrupted);
  EXPECT_EQ(Boxes().back(), FinalBox(true));
}

TEST_F(RestoreRunTest, OnlyTheFirstHundredRecordsAreRestored) {
  std::vector<TestRecord> records;
  for (int i = 0; i < 150; ++i) {
    records.push_back(Create("f" + std::to_string(i), {static_cast<std::uint8_t>(i)}));
  }
  const RunSummary summary = Run(records);
  EXPECT_EQ(summary.attempted, 100);
  EXPECT_EQ(Names().size(), 100u);
  EXPECT_FALSE(Exists("f100"));
  EXPECT_EQ(ui->lines.back().y, 99 * 20);
}

// A folder whose path the program cannot hold must never turn into a lone separator,
// which would send every record to the root of the drive: the user is told, and no
// run may start.
TEST_F(RestoreRunTest, AStartFolderThatCannotBeHadIsRefusedNotTakenForTheRoot) {
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::path deep = folder.path();
  while (deep.string().size() <= static_cast<std::size_t>(kFolderBufferSize)) {
    deep /= std::string(40, 'd');
  }
  std::error_code error;
  std::filesystem::create_directories(deep, error);
  if (error || (std::filesystem::current_path(deep, error), error)) {
    GTEST_SKIP() << "this platform cannot enter a folder of " << deep.string().size()
                 << " bytes, so the program can never be started in one";
  }
  int window = 0;
  char base[kBaseFolderSize] = "untouched";
  const bool started = GetInitialBaseFolder(&window, base);
  std::filesystem::current_path(saved);
  EXPECT_FALSE(started);
  EXPECT_STREQ(base, "");
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{
                "フォルダエラー！|現在のフォルダが取得できません。\n何も変更せずに終了します。"});
  // The folder the program would have used is the one it started in, and it fits.
  ui = &InstallScriptedUi();
  EXPECT_TRUE(GetInitialBaseFolder(&window, base));
  EXPECT_EQ(std::string(base), saved.string() + kFolderSeparator);
}

// The product's name a patcher carries replaces "Quillfern" in the texts that name the
// product; a name that is not a short line of whole code page 932 characters is not
// taken, and the texts stay exactly what they always were.
TEST_F(RestoreRunTest, TheProductsOwnNameIsUsedInTheTextsThatNameTheProduct) {
  struct Case {
    const char* name;
    std::string given;
    std::string used;
  } const cases[] = {
      {"none", "", "Quillfern"},
      {"a name", "Kestrel", "Kestrel"},
      {"a Japanese name", "鷹の目", "鷹の目"},
      {"64 bytes", std::string(64, 'k'), std::string(64, 'k')},
      {"65 bytes", std::string(65, 'k'), "Quillfern"},
      {"a line break", "Kes\ntrel", "Quillfern"},
      {"a lead byte without its trail", "Kestrel\x82", "Quillfern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder product;
    startFolder = product.path() + kFolderSeparator;
    ui = &InstallScriptedUi();
    productName.assign(c.given.begin(), c.given.end());
    const Bytes old = PatternBytes(10, 5);
    Run({Rebuild("a.dll", old, "a.dll", old), Rebuild("b", old, "..\\b", old)});
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{
                  "a.dll|" + c.used + "ﾌｫﾙﾀﾞのa.dllﾌｧｲﾙを指定してください。", ContinueBox(),
                  "データエラー！|" + c.used + "ﾌｫﾙﾀﾞの外を指すファイル名です。\n..\\b",
                  ContinueBox(), c.used + "日本語化|" + kFinished}));
  }
}

}  // namespace
