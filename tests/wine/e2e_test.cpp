// End-to-end tests of the real program under wine: each case program (upd.exe linked
// with the case's package) is started in a prepared folder and driven through its
// message boxes and its open-file dialog; then the folder is checked byte by byte.
// The texts are written out here as the user reads them, not taken from the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "tests/support/temp_folder.h"
#include "tests/wine/e2e_cases.h"
#include "tests/wine/gui_driver.h"

namespace {

constexpr int kTimeoutSeconds = 60;
const char kFinalCaption[] = "Quillfern日本語化";
const char kFinished[] = "復元が終了しました";
const char kInterrupted[] = "復元が中断されました";
const char kDialogTitle[] = "元ファイルを指定";

struct ShownWindow {
  WindowKind kind;
  std::string caption;
  std::string text;
  std::string buttons;
};

ShownWindow Box(const std::string& caption, const std::string& text, const std::string& buttons) {
  return {WindowKind::Box, caption, text, buttons};
}
ShownWindow FileDialog() {
  return {WindowKind::Dialog, kDialogTitle, "", ""};
}

std::string SpecifySource(const std::string& name) {
  return "Quillfernﾌｫﾙﾀﾞの" + name + "ﾌｧｲﾙを指定してください。";
}

std::string TimeStampQuestion(std::int32_t required, std::int32_t given) {
  char text[128];
  std::snprintf(text, sizeof text, "ﾀｲﾑｽﾀﾝﾌﾟｴﾗｰ  要求(%d)  指定(%d)\n ｴﾗｰを無視して復元しますか？",
                static_cast<int>(required), static_cast<int>(given));
  return text;
}

std::string ProgramFor(const std::string& caseName) {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string folder(self, length);
  folder.resize(folder.find_last_of('\\') + 1);
  return folder + "upd_" + caseName + ".exe";
}

std::int32_t StampOf(const std::string& path) {
  FileStatus status = {-1, -1};
  return StatFile(path.c_str(), &status) ? status.modifiedTime : -1;
}

void LayOutOldFiles(const TempFolder& folder, const std::vector<ProductFile>& files) {
  for (const ProductFile& file : files) {
    if (file.hasSource) {
      WriteFileWithTime(folder.file(file.name), file.oldBytes, file.oldTime);
    }
  }
}

void ExpectRestored(const TempFolder& folder, const ProductFile& file) {
  SCOPED_TRACE(file.name);
  ASSERT_TRUE(FileExists(folder.file(file.name)));
  EXPECT_EQ(ReadFileBytes(folder.file(file.name)), file.newBytes);
  EXPECT_EQ(StampOf(folder.file(file.name)), file.newTime);
}

void ExpectNoBackup(const TempFolder& folder) {
  for (const std::string& name : ListFolder(folder.path())) {
    EXPECT_NE(name[0], '$') << "backup left behind: " << name;
  }
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char display[256];
    if (GetEnvironmentVariableA("DISPLAY", display, sizeof display) == 0) {
      GTEST_SKIP() << "no display: run under Xvfb (scripts/test-windows does)";
    }
  }

  // Runs the case program in `start` with the answers, and checks every window shown
  // against `shown`, in order, and the exit code.
  void Run(const std::string& caseName, const TempFolder& start, const std::vector<Answer>& answers,
           const std::vector<ShownWindow>& shown) {
    const DriveResult result =
        DriveProgram(ProgramFor(caseName), start.path(), answers, kTimeoutSeconds);
    std::printf("%s: what the driver saw and did:\n%s", caseName.c_str(),
                result.Describe().c_str());
    SCOPED_TRACE("what the driver saw and did:\n" + result.Describe());
    ASSERT_TRUE(result.started);
    ASSERT_EQ(result.seen.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      SCOPED_TRACE("window " + std::to_string(i + 1));
      EXPECT_EQ(result.seen[i].kind, shown[i].kind);
      EXPECT_EQ(result.seen[i].caption, shown[i].caption);
      EXPECT_EQ(result.seen[i].text, shown[i].text);
      EXPECT_EQ(result.seen[i].buttons, shown[i].buttons);
      EXPECT_TRUE(result.seen[i].expected);
    }
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0u);
  }
};

TEST_F(EndToEnd, FinishedRunShowsOnlyTheFinalBox) {
  const E2eCase& product = FindE2eCase("finished");
  TempFolder start;
  LayOutOldFiles(start, product.files);
  Run("finished", start, {{WindowKind::Box, IDOK, ""}}, {Box(kFinalCaption, kFinished, "OK")});
  for (const ProductFile& file : product.files) {
    ExpectRestored(start, file);
  }
  EXPECT_EQ(ListFolder(start.path()).size(), product.files.size());
  ExpectNoBackup(start);
}

// The source is chosen in another folder, which becomes the base folder: the target
// is written there, and the start folder stays as it was.
TEST_F(EndToEnd, MissingSourceIsFoundThroughTheDialogInAnotherFolder) {
  const E2eCase& product = FindE2eCase("dialog");
  const ProductFile& file = product.files[0];
  TempFolder start;
  TempFolder elsewhere;
  WriteFileBytes(start.file("unrelated.txt"), PatternBytes(10, 99));
  LayOutOldFiles(elsewhere, product.files);
  Run("dialog", start,
      {{WindowKind::Box, IDOK, ""},
       {WindowKind::Dialog, IDOK, elsewhere.file(file.name)},
       {WindowKind::Box, IDOK, ""}},
      {Box(file.name, SpecifySource(file.name), "OK"), FileDialog(),
       Box(kFinalCaption, kFinished, "OK")});
  ExpectRestored(elsewhere, file);
  EXPECT_EQ(ListFolder(elsewhere.path()), std::vector<std::string>{file.name});
  EXPECT_EQ(ListFolder(start.path()), std::vector<std::string>{"unrelated.txt"});
}

TEST_F(EndToEnd, CancelledSearchAnsweredNoInterruptsTheRun) {
  const E2eCase& product = FindE2eCase("interrupted");
  const ProductFile& missing = product.files[0];
  const ProductFile& untouched = product.files[1];
  TempFolder start;
  LayOutOldFiles(start, {untouched});
  Run("interrupted", start,
      {{WindowKind::Box, IDOK, ""},
       {WindowKind::Dialog, IDCANCEL, ""},
       {WindowKind::Box, IDNO, ""},
       {WindowKind::Box, IDOK, ""}},
      {Box(missing.name, SpecifySource(missing.name), "OK"), FileDialog(),
       Box("継続確認", "処理を続けますか？", "YesNo"), Box(kFinalCaption, kInterrupted, "OK")});
  EXPECT_EQ(ListFolder(start.path()), std::vector<std::string>{untouched.name});
  EXPECT_EQ(ReadFileBytes(start.file(untouched.name)), untouched.oldBytes);
  EXPECT_EQ(StampOf(start.file(untouched.name)), untouched.oldTime);
}

// 90 minutes off is not a whole number of hours: the user is asked, and Yes restores.
TEST_F(EndToEnd, TimeStampQuestionAnsweredYesRestores) {
  const E2eCase& product = FindE2eCase("timestamp");
  const ProductFile& file = product.files[0];
  TempFolder start;
  const std::int32_t given = file.oldTime + 5400;
  WriteFileWithTime(start.file(file.name), file.oldBytes, given);
  ASSERT_EQ(StampOf(start.file(file.name)), given);
  Run("timestamp", start,
      {{WindowKind::Box, IDOK, ""},
       {WindowKind::Dialog, IDOK, start.file(file.name)},
       {WindowKind::Box, IDYES, ""},
       {WindowKind::Box, IDOK, ""}},
      {Box(file.name, SpecifySource(file.name), "OK"), FileDialog(),
       Box(file.name, TimeStampQuestion(file.oldTime, given), "YesNo"),
       Box(kFinalCaption, kFinished, "OK")});
  ExpectRestored(start, file);
  EXPECT_EQ(ListFolder(start.path()), std::vector<std::string>{file.name});
}

}  // namespace
