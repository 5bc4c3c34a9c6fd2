// End-to-end tests of the real program under wine: each case program (upd.exe linked
// with the case's package) is started in a prepared folder and driven through its
// message boxes and its open-file dialog; then the folder is checked byte by byte.
// Every window is read as the user sees it: a box's caption, text, buttons and icon,
// the dialog's title, pre-filled name, file types and read-only box, and the main
// window, which must stay hidden throughout.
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

constexpr int kTimeoutSeconds = 300;
const char kFinalCaption[] = "Quillfern日本語化";
const char kFinished[] = "復元が終了しました";
const char kInterrupted[] = "復元が中断されました";
const char kDialogTitle[] = "元ファイルを指定";
const char kAllFiles[] = "All Files (*.*)";

struct ShownWindow {
  WindowKind kind;
  std::string caption;
  std::string text;
  std::string buttons;
  std::string fileName;  // the dialog's pre-filled name
};

ShownWindow Box(const std::string& caption, const std::string& text, const std::string& buttons) {
  return {WindowKind::Box, caption, text, buttons, ""};
}
ShownWindow FileDialog(const std::string& prefilledName) {
  return {WindowKind::Dialog, kDialogTitle, "", "", prefilledName};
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

// Helpers on a folder given by its path ("C:\\...", without the final backslash).
void LayOutOldFiles(const std::string& folder, const std::vector<ProductFile>& files) {
  for (const ProductFile& file : files) {
    if (file.hasSource) {
      WriteFileWithTime(folder + "\\" + file.name, file.oldBytes, file.oldTime);
    }
  }
}

void ExpectRestored(const std::string& folder, const ProductFile& file) {
  SCOPED_TRACE(file.name);
  const std::string path = folder + "\\" + file.name;
  ASSERT_TRUE(FileExists(path));
  EXPECT_EQ(ReadFileBytes(path), file.newBytes);
  EXPECT_EQ(StampOf(path), file.newTime);
}

void ExpectUntouched(const std::string& folder, const ProductFile& file) {
  SCOPED_TRACE(file.name);
  const std::string path = folder + "\\" + file.name;
  ASSERT_TRUE(FileExists(path));
  EXPECT_EQ(ReadFileBytes(path), file.oldBytes);
  EXPECT_EQ(StampOf(path), file.oldTime);
}

void ExpectNoBackup(const std::string& folder) {
  for (const std::string& name : ListFolder(folder)) {
    EXPECT_NE(name[0], '$') << "backup left behind: " << name;
  }
}

bool HasResource(const std::string& program, LPCSTR type, LPCSTR name) {
  const HMODULE module = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    ADD_FAILURE() << "cannot open " << program << ", error " << GetLastError();
    return false;
  }
  const bool found = FindResourceA(module, name, type) != nullptr;
  FreeLibrary(module);
  return found;
}

// Runs `program` in `start` with the answers, and checks every window shown against
// `shown`, in order, the way the user sees it, and the exit code. Every box of the
// program carries the warning icon, the dialog always offers all files and no
// read-only choice, and the main window owns them all and stays hidden.
void DriveAndCheck(const std::string& program, const std::string& start,
                   const std::vector<Answer>& answers, const std::vector<ShownWindow>& shown,
                   const StartOptions& options = StartOptions(), unsigned long exitCode = 0) {
  const DriveResult result = DriveProgram(program, start, answers, kTimeoutSeconds, options);
  std::printf("what the driver saw and did:\n%s", result.Describe().c_str());
  std::fflush(stdout);
  SCOPED_TRACE("what the driver saw and did:\n" + result.Describe());
  ASSERT_TRUE(result.started);
  ASSERT_EQ(result.seen.size(), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE("window " + std::to_string(i + 1));
    const SeenWindow& seen = result.seen[i];
    EXPECT_EQ(seen.kind, shown[i].kind);
    EXPECT_EQ(seen.caption, shown[i].caption);
    if (shown[i].kind == WindowKind::Box) {
      EXPECT_EQ(seen.text, shown[i].text);
      EXPECT_EQ(seen.buttons, shown[i].buttons);
      EXPECT_STREQ(BoxIconName(seen.icon), BoxIconName(BoxIcon::Warning));
    } else {
      EXPECT_EQ(seen.fileName, shown[i].fileName);
      EXPECT_EQ(seen.fileTypes, std::vector<std::string>{kAllFiles});
      EXPECT_EQ(seen.selectedFileType, kAllFiles);
      EXPECT_STRNE(PresenceName(seen.readOnlyBox), PresenceName(Presence::Visible));
    }
    EXPECT_STREQ(PresenceName(seen.mainWindow), PresenceName(Presence::Hidden));
    EXPECT_TRUE(seen.ownedByMainWindow);
    EXPECT_TRUE(seen.expected);
  }
  EXPECT_FALSE(result.mainWindowShown);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, exitCode);
}

std::string Environment(const char* name) {
  char value[MAX_PATH] = "";
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length < sizeof value ? std::string(value, length) : std::string();
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char display[256];
    if (GetEnvironmentVariableA("DISPLAY", display, sizeof display) == 0) {
      GTEST_SKIP() << "no display: run under Xvfb (scripts/test-windows does)";
    }
  }
};

TEST_F(EndToEnd, FinishedRunShowsOnlyTheFinalBox) {
  const E2eCase& product = FindE2eCase("finished");
  TempFolder start;
  LayOutOldFiles(start.path(), product.files);
  DriveAndCheck(ProgramFor("finished"), start.path(), {{WindowKind::Box, IDOK, ""}},
                {Box(kFinalCaption, kFinished, "OK")});
  for (const ProductFile& file : product.files) {
    ExpectRestored(start.path(), file);
  }
  EXPECT_EQ(ListFolder(start.path()).size(), product.files.size());
  ExpectNoBackup(start.path());
}

// The source is chosen in another folder, which becomes the base folder: the target
// is written there, and the start folder stays as it was. However the program is
// started, it runs the same.
void RestoreThroughTheDialogInAnotherFolder(const StartOptions& options) {
  const E2eCase& product = FindE2eCase("dialog");
  const ProductFile& file = product.files[0];
  TempFolder start;
  TempFolder elsewhere;
  WriteFileBytes(start.file("unrelated.txt"), PatternBytes(10, 99));
  LayOutOldFiles(elsewhere.path(), product.files);
  DriveAndCheck(ProgramFor("dialog"), start.path(),
                {{WindowKind::Box, IDOK, ""},
                 {WindowKind::Dialog, IDOK, elsewhere.file(file.name)},
                 {WindowKind::Box, IDOK, ""}},
                {Box(file.name, SpecifySource(file.name), "OK"), FileDialog(file.name),
                 Box(kFinalCaption, kFinished, "OK")},
                options);
  ExpectRestored(elsewhere.path(), file);
  EXPECT_EQ(ListFolder(elsewhere.path()), std::vector<std::string>{file.name});
  EXPECT_EQ(ListFolder(start.path()), std::vector<std::string>{"unrelated.txt"});
}

TEST_F(EndToEnd, MissingSourceIsFoundThroughTheDialogInAnotherFolder) {
  RestoreThroughTheDialogInAnotherFolder(StartOptions());
}

// Each refused choice is answered by its message and then the dialog again, pre-filled
// again with the record's own source name: first a typed name of a file that does not
// exist, then a file of the wrong size. The right file in another folder then restores.
TEST_F(EndToEnd, RefusedChoicesBringTheDialogBackWithTheSourceName) {
  const E2eCase& product = FindE2eCase("dialog");
  const ProductFile& file = product.files[0];
  TempFolder start;
  TempFolder elsewhere;
  Bytes wrongSize = file.oldBytes;
  wrongSize.push_back(0);
  WriteFileWithTime(start.file(file.name), wrongSize, file.oldTime);
  LayOutOldFiles(elsewhere.path(), product.files);
  DriveAndCheck(ProgramFor("dialog"), start.path(),
                {{WindowKind::Box, IDOK, ""},
                 {WindowKind::Dialog, IDOK, elsewhere.file("missing.dat")},
                 {WindowKind::Box, IDOK, ""},
                 {WindowKind::Dialog, IDOK, start.file(file.name)},
                 {WindowKind::Box, IDOK, ""},
                 {WindowKind::Dialog, IDOK, elsewhere.file(file.name)},
                 {WindowKind::Box, IDOK, ""}},
                {Box(file.name, SpecifySource(file.name), "OK"), FileDialog(file.name),
                 Box(file.name, "元ファイルが見つかりません", "OK"), FileDialog(file.name),
                 Box(file.name, "元ファイルのサイズが違います", "OK"), FileDialog(file.name),
                 Box(kFinalCaption, kFinished, "OK")});
  ExpectRestored(elsewhere.path(), file);
  EXPECT_EQ(ListFolder(elsewhere.path()), std::vector<std::string>{file.name});
  EXPECT_EQ(ListFolder(start.path()), std::vector<std::string>{file.name});
  EXPECT_EQ(ReadFileBytes(start.file(file.name)), wrongSize);
}

TEST_F(EndToEnd, CancelledSearchAnsweredNoInterruptsTheRun) {
  const E2eCase& product = FindE2eCase("interrupted");
  const ProductFile& missing = product.files[0];
  const ProductFile& untouched = product.files[1];
  TempFolder start;
  LayOutOldFiles(start.path(), {untouched});
  DriveAndCheck(
      ProgramFor("interrupted"), start.path(),
      {{WindowKind::Box, IDOK, ""},
       {WindowKind::Dialog, IDCANCEL, ""},
       {WindowKind::Box, IDNO, ""},
       {WindowKind::Box, IDOK, ""}},
      {Box(missing.name, SpecifySource(missing.name), "OK"), FileDialog(missing.name),
       Box("継続確認", "処理を続けますか？", "YesNo"), Box(kFinalCaption, kInterrupted, "OK")});
  EXPECT_EQ(ListFolder(start.path()), std::vector<std::string>{untouched.name});
  ExpectUntouched(start.path(), untouched);
}

// aux.txt is the AUX device on Windows: the record is refused as a data error before
// anything is moved, the continue question follows as for any failed record, and nothing
// is written anywhere; the next record is restored.
TEST_F(EndToEnd, ADeviceNameIsRefusedAndNothingIsWritten) {
  const E2eCase& product = FindE2eCase("device");
  TempFolder start;
  DriveAndCheck(
      ProgramFor("device"), start.path(),
      {{WindowKind::Box, IDOK, ""}, {WindowKind::Box, IDYES, ""}, {WindowKind::Box, IDOK, ""}},
      {Box("データエラー！", "Quillfernﾌｫﾙﾀﾞの外を指すファイル名です。\naux.txt", "OK"),
       Box("継続確認", "処理を続けますか？", "YesNo"), Box(kFinalCaption, kFinished, "OK")});
  EXPECT_EQ(ListFolder(start.path()), std::vector<std::string>{"ok.txt"});
  ExpectRestored(start.path(), product.files[1]);
}

// 90 minutes off is not a whole number of hours: the user is asked, and Yes restores.
TEST_F(EndToEnd, TimeStampQuestionAnsweredYesRestores) {
  const E2eCase& product = FindE2eCase("timestamp");
  const ProductFile& file = product.files[0];
  TempFolder start;
  const std::int32_t given = file.oldTime + 5400;
  WriteFileWithTime(start.file(file.name), file.oldBytes, given);
  ASSERT_EQ(StampOf(start.file(file.name)), given);
  DriveAndCheck(ProgramFor("timestamp"), start.path(),
                {{WindowKind::Box, IDOK, ""},
                 {WindowKind::Dialog, IDOK, start.file(file.name)},
                 {WindowKind::Box, IDYES, ""},
                 {WindowKind::Box, IDOK, ""}},
                {Box(file.name, SpecifySource(file.name), "OK"), FileDialog(file.name),
                 Box(file.name, TimeStampQuestion(file.oldTime, given), "YesNo"),
                 Box(kFinalCaption, kFinished, "OK")});
  ExpectRestored(start.path(), file);
  EXPECT_EQ(ListFolder(start.path()), std::vector<std::string>{file.name});
}

// A patcher with an extended package beside its package: the fixed record, then folders
// made, a file whose data moved and a new one rebuilt, a file retired, with no question.
TEST_F(EndToEnd, ExtendedPackageRestoresAfterThePackage) {
  const E2eCase& product = FindE2eCase("extended");
  ASSERT_TRUE(HasResource(ProgramFor("extended"), "RCXBIN", "Quillfj"));
  TempFolder start;
  LayOutOldFiles(start.path(), product.files);
  LayOutOldFiles(start.path(), product.movedFiles);
  LayOutOldFiles(start.path(), product.retiredFiles);
  DriveAndCheck(ProgramFor("extended"), start.path(), {{WindowKind::Box, IDOK, ""}},
                {Box(kFinalCaption, kFinished, "OK")});
  for (const ProductFile& file : product.files) {
    ExpectRestored(start.path(), file);
  }
  for (const ProductFile& file : product.movedFiles) {
    ExpectRestored(start.path(), file);
  }
  for (const ProductFile& file : product.retiredFiles) {
    EXPECT_FALSE(FileExists(start.file(file.name))) << file.name;
  }
  EXPECT_EQ(ListFolder(start.path()), (std::vector<std::string>{"data", "game.exe", "readme.txt"}));
  EXPECT_EQ(ListFolder(start.file("data")), std::vector<std::string>{"maps"});
  ExpectNoBackup(start.path());
}

// The same patcher with its extended package damaged: one box says why, the folder stays
// as it was, and the program, which ran nothing, exits with 1.
TEST_F(EndToEnd, DamagedExtendedPackageChangesNothingAndExitsWithOne) {
  const E2eCase& product = FindE2eCase("badext");
  TempFolder start;
  LayOutOldFiles(start.path(), product.files);
  LayOutOldFiles(start.path(), product.movedFiles);
  LayOutOldFiles(start.path(), product.retiredFiles);
  DriveAndCheck(
      ProgramFor("badext"), start.path(), {{WindowKind::Box, IDOK, ""}},
      {Box("データエラー！", "復元データが壊れています。\nレコードの種類が不明です", "OK")},
      StartOptions(), 1);
  for (const ProductFile& file : product.files) {
    ExpectUntouched(start.path(), file);
  }
  for (const ProductFile& file : product.movedFiles) {
    if (file.hasSource) {
      ExpectUntouched(start.path(), file);
    }
  }
  for (const ProductFile& file : product.retiredFiles) {
    ExpectUntouched(start.path(), file);
  }
  EXPECT_EQ(ListFolder(start.path()),
            (std::vector<std::string>{"game.exe", "old.dll", "readme.txt"}));
}

// upd.exe's objects linked without the package resource: nothing to restore, so the
// run shows only its finished message and leaves the folder as it was.
TEST_F(EndToEnd, ProgramWithoutPackageShowsOnlyTheFinishedBox) {
  const std::string program = ProgramFor("no_package");
  ASSERT_FALSE(HasResource(program, "RCBIN", "Quillfj"));
  ASSERT_TRUE(HasResource(program, MAKEINTRESOURCEA(14), "UPD"));  // RT_GROUP_ICON
  ASSERT_TRUE(HasResource(ProgramFor("finished"), "RCBIN", "Quillfj"));
  const E2eCase& product = FindE2eCase("finished");
  TempFolder start;
  LayOutOldFiles(start.path(), product.files);
  DriveAndCheck(program, start.path(), {{WindowKind::Box, IDOK, ""}},
                {Box(kFinalCaption, kFinished, "OK")});
  std::size_t sources = 0;
  for (const ProductFile& file : product.files) {
    if (file.hasSource) {
      ExpectUntouched(start.path(), file);
      ++sources;
    }
  }
  EXPECT_EQ(ListFolder(start.path()).size(), sources);
}

// Started at the root of a drive, the program restores into that root. The drive is
// a letter of the wine prefix that tests/wine/with-drive links to an empty folder;
// the folder is laid out and checked by its own path, not through the drive.
TEST_F(EndToEnd, RunStartedAtADriveRootRestoresThere) {
  const std::string drive = Environment("UPD_E2E_DRIVE");
  const std::string folder = Environment("UPD_E2E_DRIVE_FOLDER");
  ASSERT_FALSE(drive.empty() || folder.empty())
      << "no drive of its own: run e2e_tests through tests/wine/with-drive (CTest does)";
  const std::string root = drive + "\\";
  // The drive shows the folder: a file written by one path is read by the other.
  WriteFileBytes(folder + "\\probe.txt", PatternBytes(5, 1));
  ASSERT_EQ(ReadFileBytes(root + "probe.txt"), PatternBytes(5, 1));
  ASSERT_TRUE(DeleteFileA((folder + "\\probe.txt").c_str()));
  const E2eCase& product = FindE2eCase("finished");
  LayOutOldFiles(folder, product.files);
  DriveAndCheck(ProgramFor("finished"), root, {{WindowKind::Box, IDOK, ""}},
                {Box(kFinalCaption, kFinished, "OK")});
  for (const ProductFile& file : product.files) {
    ExpectRestored(folder, file);
  }
  EXPECT_EQ(ListFolder(folder).size(), product.files.size());
  ExpectNoBackup(folder);
}

// What is in a folder, name by name: bytes and time stamp.
struct FolderEntry {
  std::string name;
  Bytes bytes;
  std::int32_t time;
  bool operator==(const FolderEntry& other) const {
    return name == other.name && bytes == other.bytes && time == other.time;
  }
};

std::vector<FolderEntry> FolderContents(const std::string& folder) {
  std::vector<FolderEntry> entries;
  for (const std::string& name : ListFolder(folder)) {
    const std::string path = folder + "\\" + name;
    entries.push_back({name, ReadFileBytes(path), StampOf(path)});
  }
  return entries;
}

// Started in a folder that takes no new file (a product under Program Files, to a
// program that runs without elevation), the program says so in one box that tells how
// to start it as administrator, and ends with exit code 1 before it touches anything.
// The folder is one that tests/wine/with-locked-folder made immutable.
TEST_F(EndToEnd, FolderThatTakesNoNewFileIsRefusedWithOneBox) {
  const std::string folder = Environment("UPD_E2E_LOCKED_FOLDER");
  ASSERT_FALSE(folder.empty())
      << "no locked folder: run e2e_tests through tests/wine/with-locked-folder (CTest does). "
      << Environment("UPD_E2E_LOCKED_FOLDER_PROBLEM");
  // The refusal the program meets, as this test meets it.
  const std::string probe = folder + "\\probe.txt";
  const HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = GetLastError();
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
  }
  ASSERT_EQ(file, INVALID_HANDLE_VALUE) << "the locked folder took a new file";
  ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  const std::vector<FolderEntry> before = FolderContents(folder);
  ASSERT_FALSE(before.empty());
  DriveAndCheck(ProgramFor("finished"), folder, {{WindowKind::Box, IDOK, ""}},
                {Box("フォルダエラー！",
                     "このフォルダにはファイルを作成できません。\n"
                     "このプログラムを右クリックして「管理者として実行」で起動してください。\n"
                     "何も変更せずに終了します。",
                     "OK")},
                StartOptions(), 1);
  const std::vector<FolderEntry> after = FolderContents(folder);
  std::vector<std::string> namesBefore;
  for (const FolderEntry& entry : before) {
    namesBefore.push_back(entry.name);
  }
  EXPECT_EQ(ListFolder(folder), namesBefore);
  EXPECT_TRUE(after == before) << "a file of the folder changed its bytes or its time";
}

// The program reads no arguments and shows no window of its own, whatever show
// command it is started with: the run is the same as a plain start.
struct StartCase {
  const char* name;
  const char* arguments;
  bool useShowWindow;
  int showWindow;
};

void PrintTo(const StartCase& row, std::ostream* out) {
  *out << row.name;
}

class StartedDifferently : public EndToEnd, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartedDifferently, RunsAsAPlainStart) {
  StartOptions options;
  options.arguments = GetParam().arguments;
  options.useShowWindow = GetParam().useShowWindow;
  options.showWindow = GetParam().showWindow;
  RestoreThroughTheDialogInAnotherFolder(options);
}

const StartCase kStartCases[] = {
    {"WithArguments", "--dir C:\\ --package other.upk /S \"two words\"", false, 0},
    {"ShownMaximized", "", true, SW_SHOWMAXIMIZED},
    {"ShownNormal", "", true, SW_SHOWNORMAL},
};

INSTANTIATE_TEST_SUITE_P(EndToEnd, StartedDifferently, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
