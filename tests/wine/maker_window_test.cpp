// The patch maker's window under wine, opened in this test's own process on a thread of
// its own and driven through its messages as a person's clicks would reach it: fields
// filled with WM_SETTEXT, buttons pressed with BM_CLICK, folders dropped with a real
// DROPFILES block, keys through the window's dialog handling. The patchers it makes run as
// programs of their own, answered by the driver, on a copy of the old version.
// The texts are written out here as the user reads them, not taken from the program.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/updmake/maker_controls.h"
#include "app/updmake/maker_layout.h"
#include "app/updmake/maker_reasons.h"
#include "app/updmake/maker_window.h"
#include "package/names.h"
#include "tests/support/temp_folder.h"
#include "tests/wine/gui_driver.h"
#include "tools/pe/pe_manifest.h"

namespace {

constexpr int kTimeoutSeconds = 150;
constexpr std::int64_t kOldTime = 946684800;   // 2000-01-01
constexpr std::int64_t kNewTime = 1262304000;  // 2010-01-01

const char kNoOldFolder[] = "旧バージョンのフォルダがありません。";
const char kNoNewFolder[] = "新バージョンのフォルダがありません。";
const char kOutputInFolder[] =
    "作成するパッチが旧バージョンか新バージョンのフォルダの中にあります。";
const char kTitleNotConvertible[] = "製品名をパッチに入れられません";
const char kBadMap[] = "名前の変更を読めません。";
const char kErrorCaption[] = "パッチ作成エラー";
const char kDoneCaption[] = "パッチ作成";
const char kCancelled[] = "中止しました。ファイルは何も残っていません。";
const char kBuildFailed[] = "パッケージを作れませんでした。何も書き込んでいません。";
const char kSameFolder[] = "旧バージョンと新バージョンに同じフォルダが指定されています。";
const char kNoOutputFolder[] = "作成するパッチを置くフォルダがありません。";
const char kOutputIsFolder[] = "作成するパッチと同じ名前のフォルダがあります。";
const char kNoDifference[] = "旧バージョンと新バージョンに違いがありません。";
const char kNoStub[] = "パッチのもとになる upd.exe が見つかりません。";
const char kOverwrite[] = "次のファイルはすでにあります。上書きしますか?";
const char kReady[] = "フォルダを選んで「作成」を押してください。";
const char kSeeList[] = "使えない名前は、ウィンドウの一覧にすべて示しています。";
const char kTwinNote[] = "Windowsでは同じ名前になるものがある";
const char kNoFormNote[] = "シフトJIS(コードページ932)で書けない名前";
const char kDeviceNote[] =
    "Windowsでは使えない名前; 装置の名前(CON、PRN、AUX、NUL、COM1、LPT1など)";
const char kTrailingDotNote[] = "Windowsでは使えない名前; 末尾がピリオドか空白";

std::string ProgramFolder() {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string folder(self, length);
  folder.resize(folder.find_last_of('\\') + 1);
  return folder;
}

// Waits for `done`, looking every 50 ms, at most `seconds`.
template <typename Condition>
bool WaitFor(Condition done, int seconds = kTimeoutSeconds) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > static_cast<DWORD>(seconds) * 1000) {
      return false;
    }
    Sleep(50);
  }
  return true;
}

std::string TextOf(HWND window) {
  char text[4096] = "";
  SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

std::wstring WideTextOf(HWND window) {
  wchar_t text[4096] = L"";
  SendMessageW(window, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text));
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// English words in a text the window shows: two words of ASCII letters in a row, as no
// Japanese sentence has them (paths in these tests hold no blanks). Empty when none.
std::string EnglishIn(const std::string& text) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Skip the second byte of a double-byte character, which may look like a letter.
    if (static_cast<unsigned char>(text[at]) >= 0x80) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && letter(text[end])) {
      ++end;
    }
    const bool isWord = end - at >= 2 && (at == 0 || !letter(text[at - 1]));
    if (isWord && end + 2 < text.size() && text[end] == ' ' && letter(text[end + 1]) &&
        letter(text[end + 2])) {
      return text.substr(at, std::min<std::size_t>(40, text.size() - at));
    }
    at = end > at ? end - 1 : at;
  }
  return "";
}

// A file whose name the Windows API would take for something else (a device name, a name
// ending in a dot): a path of the "\\?\" form reaches the file system as it is.
std::string Verbatim(const std::string& path) {
  return "\\\\?\\" + path;
}

struct FileCopy {
  std::string name;
  Bytes bytes;
  std::int64_t time;
};

// Every file below `folder` (names relative, '\' separated), in name order.
void ReadTree(const std::string& folder, const std::string& prefix, std::vector<FileCopy>* files) {
  for (const std::string& name : ListFolder(folder)) {
    const std::string path = folder + "\\" + name;
    if ((GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      ReadTree(path, prefix + name + "\\", files);
    } else {
      files->push_back({prefix + name, ReadFileBytes(path), FileModifiedTime(path)});
    }
  }
}

// The execution level the manifest of the program at `path` asks for.
std::string LevelOf(const std::string& path) {
  const Bytes program = ReadFileBytes(path);
  return ReadProgramLevel(program.data(), program.size()).level;
}

std::vector<FileCopy> Tree(const std::string& folder) {
  std::vector<FileCopy> files;
  ReadTree(folder, "", &files);
  return files;
}

void ExpectSameTree(const std::string& folder, const std::vector<FileCopy>& expected) {
  const std::vector<FileCopy> found = Tree(folder);
  ASSERT_EQ(found.size(), expected.size()) << folder;
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].name, expected[i].name);
    EXPECT_TRUE(found[i].bytes == expected[i].bytes) << found[i].name;
    EXPECT_EQ(found[i].time, expected[i].time) << found[i].name;
  }
}

void CopyTree(const std::vector<FileCopy>& files, const std::string& to) {
  for (const FileCopy& file : files) {
    const std::string path = to + "\\" + file.name;
    for (std::size_t at = path.find('\\', to.size() + 1); at != std::string::npos;
         at = path.find('\\', at + 1)) {
      CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    }
    WriteFileWithTime(path, file.bytes, file.time);
  }
}

// A box the window's thread shows: its caption and text, read before it is answered.
struct ShownBox {
  HWND box = nullptr;
  std::string caption;
  std::string text;
  std::wstring wideText;  // as the box shows it, with characters code page 932 lacks
};

BOOL CALLBACK FindBox(HWND window, LPARAM found) {
  char name[32];
  GetClassNameA(window, name, sizeof name);
  if (std::strcmp(name, "#32770") == 0 && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// The window, opened on a thread of its own with its message loop, as updmake.exe's
// WinMain opens it; closed (and its thread ended) at the end of each test.
class MakerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = ProgramFolder() + "maker_window_tests.ini";
    DeleteFileA(ini_.c_str());
    Open();
    WriteFileWithTime(oldDir_.file("a.dat"), PatternBytes(40000, 1), kOldTime);
    WriteFileWithTime(oldDir_.file("same.txt"), Bytes{'s', 'a', 'm', 'e'}, kOldTime);
    WriteFileWithTime(oldDir_.file("gone.dll"), PatternBytes(3000, 2), kOldTime);
    Bytes changed = PatternBytes(40000, 1);
    for (std::size_t i = 100; i < 40000; i += 997) {
      changed[i] ^= 0x5A;
    }
    WriteFileWithTime(newDir_.file("a.dat"), changed, kNewTime);
    WriteFileWithTime(newDir_.file("same.txt"), Bytes{'s', 'a', 'm', 'e'}, kNewTime);
    CreateDirectoryA(newDir_.file("data").c_str(), nullptr);
    WriteFileWithTime(newDir_.file("data\\b.bin"), PatternBytes(5000, 3), kNewTime);
    WriteFileWithTime(newDir_.file("説明書.txt"), Bytes{'r', 'e', 'a', 'd'}, kNewTime);
  }

  void TearDown() override {
    Close();
    DeleteFileA(ini_.c_str());
  }

  void Open() {
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &WindowThread, this, 0, &threadId_);
    ASSERT_NE(thread_, nullptr);
    ASSERT_EQ(WaitForSingleObject(ready_, 60000), WAIT_OBJECT_0);
    ASSERT_NE(window_, nullptr);
  }

  void Close() {
    if (thread_ == nullptr) {
      return;
    }
    if (IsWindow(window_)) {
      PostMessageA(window_, WM_CLOSE, 0, 0);
    }
    WaitForSingleObject(thread_, kTimeoutSeconds * 1000);
    CloseHandle(thread_);
    CloseHandle(ready_);
    thread_ = nullptr;
  }

  static DWORD WINAPI WindowThread(LPVOID parameter) {
    auto* self = static_cast<MakerWindow*>(parameter);
    CoInitialize(nullptr);
    self->window_ = OpenMakerWindow(GetModuleHandleA(nullptr), SW_SHOWNORMAL);
    SetEvent(self->ready_);
    if (self->window_ != nullptr) {
      RunMakerWindow(self->window_);
    }
    CoUninitialize();
    return 0;
  }

  HWND Control(int id) const { return GetDlgItem(window_, id); }
  void SetField(int id, const std::string& text) {
    SendMessageA(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  void SetCheck(int id, bool checked) {
    SendMessageA(Control(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  void FillFields(const std::string& oldDir, const std::string& newDir, const std::string& output) {
    SetField(kOldFolderEdit, oldDir);
    SetField(kNewFolderEdit, newDir);
    SetField(kProductEdit, "羊歯エディタ");
    SetField(kOutputEdit, output);
  }

  // Presses the make button the way a click reaches it: posted, so that a box it shows
  // does not hold this thread.
  void PressMake() {
    SendMessageA(Control(kStatusText), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    PostMessageA(Control(kMakeButton), BM_CLICK, 0, 0);
  }

  // The run has ended when the make button is back and the status line has its result.
  // Read in this order: a status line that is no longer empty shows that the click was
  // handled (the button is disabled first), and the button is enabled again only once the
  // result is in the line.
  bool WaitForRunEnd() {
    return WaitFor([&] {
      return !TextOf(Control(kStatusText)).empty() && IsWindowEnabled(Control(kMakeButton));
    });
  }

  ShownBox WaitForBox(int seconds = 60) {
    ShownBox shown;
    WaitFor(
        [&] {
          EnumThreadWindows(threadId_, &FindBox, reinterpret_cast<LPARAM>(&shown.box));
          return shown.box != nullptr;
        },
        seconds);
    if (shown.box != nullptr) {
      shown.caption = TextOf(shown.box);
      shown.text = TextOf(GetDlgItem(shown.box, 0xFFFF));
      shown.wideText = WideTextOf(GetDlgItem(shown.box, 0xFFFF));
    }
    return shown;
  }

  // The window's thread has handled every message posted to it so far: posted messages
  // are handled in their order (a sent one would overtake them), so one more posted that
  // shows when it is handled marks the point.
  bool HandledPostedMessages() {
    HWND marker = Control(kSumsCheck);
    const bool checked = SendMessageA(marker, BM_GETCHECK, 0, 0) == BST_CHECKED;
    PostMessageA(marker, BM_SETCHECK, checked ? BST_UNCHECKED : BST_CHECKED, 0);
    return WaitFor(
        [&] { return (SendMessageA(marker, BM_GETCHECK, 0, 0) == BST_CHECKED) != checked; }, 60);
  }

  void AnswerBox(const ShownBox& shown, int button = IDOK) {
    PostMessageA(shown.box, WM_COMMAND, button, 0);
    WaitFor([&] { return !IsWindow(shown.box); }, 60);
  }

  std::vector<std::string> ListColumn(int column) {
    HWND list = Control(kRecordList);
    std::vector<std::string> cells;
    const int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
      char text[512] = "";
      LVITEMA item{};
      item.iSubItem = column;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
      cells.push_back(text);
    }
    return cells;
  }

  std::string ini_;
  HANDLE ready_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  HWND window_ = nullptr;
  TempFolder oldDir_;
  TempFolder newDir_;
  TempFolder work_;
};

// The whole way: a patcher and its undo made through the window, then each run as the
// user runs it, on a copy of the old version: the patch makes the new version (bytes and
// times), the undo takes it back to the old one. The versions' folders are not touched.
// Both ask for administrator rights, as the check box says (wine starts them elevated
// without a prompt).
TEST_F(MakerWindow, MakesAPatcherAndItsUndoThatRestoreBothWays) {
  const std::vector<FileCopy> oldTree = Tree(oldDir_.path());
  const std::vector<FileCopy> newTree = Tree(newDir_.path());
  FillFields(oldDir_.path(), newDir_.path(), work_.file("patch.exe"));
  SetCheck(kUndoCheck, true);
  SetCheck(kAdminCheck, true);
  PressMake();
  ASSERT_TRUE(WaitForRunEnd());
  const std::string status = TextOf(Control(kStatusText));
  EXPECT_NE(status.find("4 個のファイルが新バージョンと同じになりました"), std::string::npos)
      << status;
  EXPECT_NE(status.find("3 個のファイルが旧バージョンと同じに戻りました"), std::string::npos)
      << status;
  EXPECT_TRUE(IsWindowEnabled(Control(kOpenFolderButton)));
  EXPECT_EQ(ListFolder(work_.path()), (std::vector<std::string>{"patch.exe", "patch_undo.exe"}));
  EXPECT_EQ(LevelOf(work_.file("patch.exe")), "requireAdministrator");
  EXPECT_EQ(LevelOf(work_.file("patch_undo.exe")), "requireAdministrator");
  // One row per record: the new folder, the files, the one retired.
  const std::vector<std::string> targets = ListColumn(0);
  for (const char* name : {"a.dat", "same.txt", "data", "data\\b.bin", "説明書.txt", "gone.dll"}) {
    EXPECT_NE(std::find(targets.begin(), targets.end(), name), targets.end()) << name;
  }
  ExpectSameTree(oldDir_.path(), oldTree);
  ExpectSameTree(newDir_.path(), newTree);

  TempFolder product;
  CopyTree(oldTree, product.path());
  const std::vector<Answer> finalBox = {{WindowKind::Box, IDOK, ""}};
  DriveResult run =
      DriveProgram(work_.file("patch.exe"), product.path(), finalBox, kTimeoutSeconds);
  ASSERT_TRUE(run.exited) << run.Describe();
  EXPECT_EQ(run.exitCode, 0u) << run.Describe();
  ExpectSameTree(product.path(), newTree);
  run = DriveProgram(work_.file("patch_undo.exe"), product.path(), finalBox, kTimeoutSeconds);
  ASSERT_TRUE(run.exited) << run.Describe();
  EXPECT_EQ(run.exitCode, 0u) << run.Describe();
  // The undo retires the files the patch added; the folder it made stays, empty.
  RemoveDirectoryA(product.file("data").c_str());
  ExpectSameTree(product.path(), oldTree);
}

// Renamed files: the rename field names the old file each new one is made from (a line
// each, blank lines passed over; the full-width "＝" of a Japanese input method and blanks
// around the names read as the console's "="), the list shows it as the record's source,
// and the patcher makes the new name's bytes and time from the old file.
TEST_F(MakerWindow, TheRenameFieldMakesTheNewNameFromTheOldFile) {
  Bytes text = PatternBytes(30000, 7);
  WriteFileWithTime(oldDir_.file("readme_old.txt"), text, kOldTime);
  text[15000] ^= 0x5A;
  WriteFileWithTime(newDir_.file("readme.txt"), text, kNewTime);
  Bytes strings = PatternBytes(20000, 9);
  WriteFileWithTime(oldDir_.file("strings.dat"), strings, kOldTime);
  strings[100] ^= 0x5A;
  WriteFileWithTime(newDir_.file("strings_ja.dat"), strings, kNewTime);
  const std::vector<FileCopy> oldTree = Tree(oldDir_.path());
  FillFields(oldDir_.path(), newDir_.path(), work_.file("patch.exe"));
  SendMessageW(Control(kMapEdit), WM_SETTEXT, 0,
               reinterpret_cast<LPARAM>(L"readme_old.txt=readme.txt\r\n\r\n"
                                        L"\u3000strings.dat \uff1d strings_ja.dat\u3000\r\n"));
  PressMake();
  ASSERT_TRUE(WaitForRunEnd());
  const std::string status = TextOf(Control(kStatusText));
  EXPECT_NE(status.find("新バージョンと同じになりました"), std::string::npos) << status;
  const std::vector<std::string> targets = ListColumn(0);
  const std::vector<std::string> sources = ListColumn(1);
  for (const auto& renamed : {std::make_pair("readme.txt", "readme_old.txt"),
                              std::make_pair("strings_ja.dat", "strings.dat")}) {
    const auto row = std::find(targets.begin(), targets.end(), renamed.first);
    ASSERT_NE(row, targets.end()) << renamed.first;
    EXPECT_EQ(sources[static_cast<std::size_t>(row - targets.begin())], renamed.second);
  }
  // The administrator box is off in a new window: the patcher asks for no more rights
  // than its user has.
  EXPECT_EQ(LevelOf(work_.file("patch.exe")), "asInvoker");

  TempFolder product;
  CopyTree(oldTree, product.path());
  const DriveResult run = DriveProgram(work_.file("patch.exe"), product.path(),
                                       {{WindowKind::Box, IDOK, ""}}, kTimeoutSeconds);
  ASSERT_TRUE(run.exited) << run.Describe();
  EXPECT_EQ(run.exitCode, 0u) << run.Describe();
  EXPECT_TRUE(ReadFileBytes(product.file("readme.txt")) == text);
  EXPECT_EQ(FileModifiedTime(product.file("readme.txt")), kNewTime);
  EXPECT_TRUE(ReadFileBytes(product.file("strings_ja.dat")) == strings);
  EXPECT_EQ(FileModifiedTime(product.file("strings_ja.dat")), kNewTime);
}

enum class Folder { Old, New, Missing, SameAsNew, CopyOfNew };
enum class Output { InWork, InNew, InMissingFolder, AFolder };

struct FailureCase {
  const char* name;
  Folder oldFolder;
  Folder newFolder;
  Output output;
  const wchar_t* product;  // typed as the user types it, in UTF-16
  const wchar_t* map;      // the rename field
  const char* box;         // the beginning of the box's text
  // What the box says besides, "{old}", "{new}" and "{work}" standing for the folders.
  const wchar_t* detail;
  const char* newFile;  // a file put into the new version for this case alone, with its time
  std::int64_t newFileTime;
};

std::wstring Widened(const std::string& text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
  wide.resize(wcslen(wide.c_str()));
  return wide;
}

std::wstring Substituted(std::wstring text,
                         const std::vector<std::pair<std::wstring, std::string>>& folders) {
  for (const auto& folder : folders) {
    for (std::size_t at = text.find(folder.first); at != std::wstring::npos;
         at = text.find(folder.first)) {
      text.replace(at, folder.first.size(), Widened(folder.second));
    }
  }
  return text;
}

// Each refusal is a box in Japanese that says what to do and names what it is about, shown
// before anything is written: the output's folder stays as it was and the versions too.
TEST_F(MakerWindow, RefusesWithABoxAndWritesNothing) {
  constexpr std::int64_t k2040 = 2208988800;  // past what a package's time stamp holds
  const FailureCase cases[] = {
      {"the old folder is missing", Folder::Missing, Folder::New, Output::InWork, L"x", L"",
       kNoOldFolder, L"", nullptr, 0},
      {"the new folder is missing", Folder::Old, Folder::Missing, Output::InWork, L"x", L"",
       kNoNewFolder, L"", nullptr, 0},
      {"the output inside the new version", Folder::Old, Folder::New, Output::InNew, L"x", L"",
       kOutputInFolder, L"", nullptr, 0},
      {"one folder for both versions", Folder::SameAsNew, Folder::New, Output::InWork, L"x", L"",
       kSameFolder, L"{new}", nullptr, 0},
      {"the output's folder is missing", Folder::Old, Folder::New, Output::InMissingFolder, L"x",
       L"", kNoOutputFolder, L"{work}\\no-such-folder", nullptr, 0},
      {"the output is a folder", Folder::Old, Folder::New, Output::AFolder, L"x", L"",
       kOutputIsFolder, L"{work}\\out.exe", nullptr, 0},
      {"a product name with characters code page 932 lacks", Folder::Old, Folder::New,
       Output::InWork, L"caf\u00e9 \u20a9", L"", kTitleNotConvertible,
       L"「\u00e9」(U+00E9)、「\u20a9」(U+20A9)", nullptr, 0},
      {"a product name of 66 bytes", Folder::Old, Folder::New, Output::InWork,
       L"羊羊羊羊羊羊羊羊羊羊羊羊羊羊"
       L"羊羊羊羊羊羊羊羊羊羊羊羊羊羊"
       L"羊羊羊羊羊",
       L"", kTitleNotConvertible, L"66 バイト", nullptr, 0},
      {"a product name with a tab", Folder::Old, Folder::New, Output::InWork, L"a\tb", L"",
       kTitleNotConvertible, L"制御文字", nullptr, 0},
      {"a rename without its new name", Folder::Old, Folder::New, Output::InWork, L"x",
       L"a.dat=b.dat\r\ngone.dll", kBadMap, L"2 行目: gone.dll", nullptr, 0},
      {"a rename with a character code page 932 lacks", Folder::Old, Folder::New, Output::InWork,
       L"x", L"\r\na.dat=caf\u00e9.dat", kBadMap,
       L"2 行目の次の文字はシフトJIS("
       L"コードページ932)にありません: "
       L"「\u00e9」(U+00E9)",
       nullptr, 0},
      {"a rename of a file the old version lacks", Folder::Old, Folder::New, Output::InWork, L"x",
       L"missing.dat=a.dat", kBuildFailed,
       L"名前の変更 missing.dat=a.dat: {old} に missing.dat "
       L"がありません。",
       nullptr, 0},
      {"two versions alike", Folder::CopyOfNew, Folder::New, Output::InWork, L"x", L"",
       kNoDifference, L"", nullptr, 0},
      {"a file of a time a package cannot hold", Folder::Old, Folder::New, Output::InWork, L"x",
       L"", kBuildFailed,
       L"{new}\\future.txt の更新日時はパッケー"
       L"ジに記録できません",
       "future.txt", k2040},
  };
  const std::vector<FileCopy> oldTree = Tree(oldDir_.path());
  const std::vector<FileCopy> newTree = Tree(newDir_.path());
  TempFolder alike;
  CopyTree(newTree, alike.path());
  ASSERT_NE(CreateDirectoryA(work_.file("out.exe").c_str(), nullptr), 0);
  const auto folderOf = [&](Folder folder) {
    switch (folder) {
      case Folder::Old:
        return oldDir_.path();
      case Folder::New:
      case Folder::SameAsNew:
        return newDir_.path();
      case Folder::CopyOfNew:
        return alike.path();
      case Folder::Missing:
        break;
    }
    return work_.file("no-such-version");
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.newFile != nullptr) {
      WriteFileWithTime(newDir_.file(c.newFile), Bytes{'n', 'e', 'w'}, c.newFileTime);
    }
    const std::string outputs[] = {work_.file("patch.exe"), newDir_.file("patch.exe"),
                                   work_.file("no-such-folder\\patch.exe"), work_.file("out.exe")};
    FillFields(folderOf(c.oldFolder), folderOf(c.newFolder), outputs[static_cast<int>(c.output)]);
    SendMessageW(Control(kProductEdit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.product));
    SendMessageW(Control(kMapEdit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.map));
    PressMake();
    const ShownBox shown = WaitForBox();
    ASSERT_NE(shown.box, nullptr);
    EXPECT_EQ(shown.caption, kErrorCaption);
    EXPECT_EQ(shown.text.rfind(c.box, 0), 0u) << shown.text;
    EXPECT_EQ(EnglishIn(shown.text), "") << shown.text;
    const std::wstring detail = Substituted(
        c.detail,
        {{L"{old}", oldDir_.path()}, {L"{new}", newDir_.path()}, {L"{work}", work_.path()}});
    EXPECT_NE(shown.wideText.find(detail), std::wstring::npos) << shown.text;
    AnswerBox(shown);
    if (c.newFile != nullptr) {
      DeleteFileA(newDir_.file(c.newFile).c_str());
    }
    EXPECT_EQ(ListFolder(work_.path()), std::vector<std::string>{"out.exe"});
    ExpectSameTree(oldDir_.path(), oldTree);
    ExpectSameTree(newDir_.path(), newTree);
  }
}

// A new empty file of exactly the name `path` spells, even beside one whose name differs
// only in case, as a folder on a case-sensitive file system holds them: wine takes an NT
// path under \??\unix as the host's own, where case counts (through a Windows path it
// finds an existing name whatever its case). The status of the call; negative outside wine.
LONG CreateFileOfExactCase(const std::string& path) {
  using NtCreateFileCall = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  const auto create = reinterpret_cast<NtCreateFileCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtCreateFile")));
  if (create == nullptr) {
    return -1;
  }
  using UnixNameCall = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixNameCall>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) {
    return -2;
  }
  wchar_t wide[MAX_PATH];
  const std::size_t slash = path.find_last_of('\\');
  const std::string folder = path.substr(0, slash);
  if (MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, wide, MAX_PATH) == 0) {
    return -3;
  }
  char* unixFolder = unixName(wide);
  if (unixFolder == nullptr) {
    return -4;
  }
  std::string unixPath = unixFolder + std::string("/") + path.substr(slash + 1);
  HeapFree(GetProcessHeap(), 0, unixFolder);
  for (char& c : unixPath) {
    c = c == '/' ? '\\' : c;
  }
  const int length = MultiByteToWideChar(CP_UTF8, 0, unixPath.c_str(), -1, wide, MAX_PATH);
  std::wstring ntPath = L"\\??\\unix" + std::wstring(wide, length > 0 ? length - 1 : 0);
  UNICODE_STRING name{static_cast<USHORT>(ntPath.size() * sizeof(wchar_t)),
                      static_cast<USHORT>(ntPath.size() * sizeof(wchar_t)), &ntPath[0]};
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.ObjectName = &name;
  IO_STATUS_BLOCK io{};
  HANDLE file = nullptr;
  const ULONG kCreate = 2;              // FILE_CREATE: fails where the name exists
  const ULONG kSynchronousFile = 0x60;  // FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT
  const LONG status = create(&file, GENERIC_WRITE | SYNCHRONIZE, &attributes, &io, nullptr,
                             FILE_ATTRIBUTE_NORMAL, 0, kCreate, kSynchronousFile, nullptr, 0);
  if (status == 0) {
    CloseHandle(file);
  }
  return status;
}

// Two names Windows takes as one, side by side as a folder on a case-sensitive file system
// holds them: the list shows each with why before the box says that nothing was made.
TEST_F(MakerWindow, ListsTheRefusedNamesBeforeTheBox) {
  WriteFileWithTime(newDir_.file("Readme.txt"), PatternBytes(100, 8), kNewTime);
  ASSERT_EQ(CreateFileOfExactCase(newDir_.file("README.txt")), 0);
  const std::vector<std::string> newNames = ListFolder(newDir_.path());
  FillFields(oldDir_.path(), newDir_.path(), work_.file("patch.exe"));
  PressMake();
  const ShownBox shown = WaitForBox();
  ASSERT_NE(shown.box, nullptr);
  EXPECT_EQ(shown.caption, kErrorCaption);
  EXPECT_EQ(shown.text.rfind(kBuildFailed, 0), 0u) << shown.text;
  EXPECT_TRUE(Contains(shown.text, newDir_.path() + " に README.txt と Readme.txt があります。"))
      << shown.text;
  EXPECT_TRUE(Contains(shown.text, kSeeList)) << shown.text;
  EXPECT_EQ(EnglishIn(shown.text), "") << shown.text;
  // The rows are in while the box is up.
  EXPECT_EQ(ListColumn(0), (std::vector<std::string>{"README.txt", "Readme.txt"}));
  EXPECT_EQ(ListColumn(5), (std::vector<std::string>{kTwinNote, kTwinNote}));
  AnswerBox(shown);
  EXPECT_TRUE(ListFolder(work_.path()).empty());
  EXPECT_EQ(ListFolder(newDir_.path()), newNames);
}

// A name with characters code page 932 lacks (Hangul, made through the wide call): the
// window's ANSI calls see '?' in their place; the list shows it as they spell it, with
// why, and the box names it as having no form in code page 932.
TEST_F(MakerWindow, ListsANameCodePage932LacksAsItsFolderSpellsIt) {
  const std::wstring folder(newDir_.path().begin(), newDir_.path().end());
  HANDLE file = CreateFileW((folder + L"\\\uD55C\uAD6D.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  FillFields(oldDir_.path(), newDir_.path(), work_.file("patch.exe"));
  PressMake();
  const ShownBox shown = WaitForBox();
  ASSERT_NE(shown.box, nullptr);
  EXPECT_EQ(shown.text.rfind(kBuildFailed, 0), 0u) << shown.text;
  EXPECT_TRUE(Contains(shown.text, "の名前はシフトJIS(コードページ932)で書けません。"))
      << shown.text;
  EXPECT_EQ(EnglishIn(shown.text), "") << shown.text;
  EXPECT_EQ(ListColumn(0), std::vector<std::string>{"??.txt"});
  EXPECT_EQ(ListColumn(5), std::vector<std::string>{kNoFormNote});
  AnswerBox(shown);
  EXPECT_TRUE(ListFolder(work_.path()).empty());
}

// Names Windows cannot hold, as a folder on another system holds them (made here through
// paths that reach the file system as they are): a device name with an extension and a
// name ending in a dot. The list shows each with the rule it breaks, and the box says in
// Japanese which one to rename, as on Linux.
TEST_F(MakerWindow, ListsNamesWindowsCannotHold) {
  for (const char* name : {"aux.txt", "trail."}) {
    HANDLE file = CreateFileA(Verbatim(newDir_.file(name)).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    CloseHandle(file);
  }
  FillFields(oldDir_.path(), newDir_.path(), work_.file("patch.exe"));
  PressMake();
  const ShownBox shown = WaitForBox();
  ASSERT_NE(shown.box, nullptr);
  EXPECT_EQ(shown.caption, kErrorCaption);
  EXPECT_EQ(shown.text.rfind(kBuildFailed, 0), 0u) << shown.text;
  EXPECT_TRUE(Contains(shown.text, "という名前はWindowsでは使えません")) << shown.text;
  EXPECT_TRUE(Contains(shown.text, kSeeList)) << shown.text;
  EXPECT_EQ(EnglishIn(shown.text), "") << shown.text;
  std::vector<std::pair<std::string, std::string>> rows;
  const std::vector<std::string> names = ListColumn(0);
  const std::vector<std::string> notes = ListColumn(5);
  for (std::size_t i = 0; i < names.size() && i < notes.size(); ++i) {
    rows.push_back({names[i], notes[i]});
  }
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"aux.txt", kDeviceNote},
                                                                    {"trail.", kTrailingDotNote}}));
  AnswerBox(shown);
  EXPECT_TRUE(ListFolder(work_.path()).empty());
  for (const char* name : {"aux.txt", "trail."}) {
    EXPECT_NE(DeleteFileA(Verbatim(newDir_.file(name)).c_str()), 0) << name;
  }
}

// Without upd.exe beside the program, the box names the place it looked in and what to do,
// in Japanese; nothing is written.
TEST_F(MakerWindow, SaysWhereUpdExeShouldBe) {
  const std::string stub = ProgramFolder() + "upd.exe";
  const std::string away = ProgramFolder() + "upd.exe.away";
  ASSERT_NE(MoveFileA(stub.c_str(), away.c_str()), 0);
  struct PutBack {
    std::string from, to;
    ~PutBack() { MoveFileA(from.c_str(), to.c_str()); }
  } putBack{away, stub};
  FillFields(oldDir_.path(), newDir_.path(), work_.file("patch.exe"));
  PressMake();
  const ShownBox shown = WaitForBox();
  ASSERT_NE(shown.box, nullptr);
  EXPECT_EQ(shown.caption, kErrorCaption);
  EXPECT_EQ(shown.text.rfind(kNoStub, 0), 0u) << shown.text;
  EXPECT_TRUE(Contains(shown.text, "updmake.exe と同じフォルダに upd.exe を置いてください。"))
      << shown.text;
  EXPECT_TRUE(Contains(shown.text, stub)) << shown.text;
  EXPECT_EQ(EnglishIn(shown.text), "") << shown.text;
  AnswerBox(shown);
  EXPECT_TRUE(ListFolder(work_.path()).empty());
}

// A patcher already there is written over only when the author says yes: no leaves it (and
// the undo patcher beside it) as it was, and makes nothing.
TEST_F(MakerWindow, AsksBeforeWritingOverAPatcher) {
  const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  WriteFileWithTime(work_.file("patch_undo.exe"), earlier, kOldTime);
  FillFields(oldDir_.path(), newDir_.path(), work_.file("patch.exe"));
  SetCheck(kUndoCheck, true);
  PressMake();
  ShownBox shown = WaitForBox();
  ASSERT_NE(shown.box, nullptr);
  EXPECT_EQ(shown.caption, kDoneCaption);
  EXPECT_EQ(shown.text.rfind(kOverwrite, 0), 0u) << shown.text;
  EXPECT_TRUE(Contains(shown.text, work_.file("patch_undo.exe"))) << shown.text;
  EXPECT_FALSE(Contains(shown.text, work_.file("patch.exe"))) << shown.text;
  EXPECT_NE(GetDlgItem(shown.box, IDYES), nullptr);
  EXPECT_NE(GetDlgItem(shown.box, IDNO), nullptr);
  AnswerBox(shown, IDNO);
  ASSERT_TRUE(HandledPostedMessages());
  EXPECT_TRUE(IsWindowEnabled(Control(kMakeButton)));
  EXPECT_EQ(TextOf(Control(kStatusText)), "");
  EXPECT_EQ(ListFolder(work_.path()), std::vector<std::string>{"patch_undo.exe"});
  EXPECT_TRUE(ReadFileBytes(work_.file("patch_undo.exe")) == earlier);

  PressMake();
  shown = WaitForBox();
  ASSERT_NE(shown.box, nullptr);
  EXPECT_EQ(shown.text.rfind(kOverwrite, 0), 0u) << shown.text;
  AnswerBox(shown, IDYES);
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_TRUE(Contains(TextOf(Control(kStatusText)), "旧バージョンと同じに戻りました"));
  EXPECT_EQ(ListFolder(work_.path()), (std::vector<std::string>{"patch.exe", "patch_undo.exe"}));
  EXPECT_EQ(LevelOf(work_.file("patch_undo.exe")), "asInvoker");
}

// A cancel while a large package is being built stops the run and leaves no file: neither
// the patcher nor any temporary file beside it.
TEST_F(MakerWindow, CancelInTheMiddleOfALargeBuildLeavesNothing) {
  for (int i = 0; i < 24; ++i) {
    const std::string name = "big" + std::to_string(i) + ".bin";
    Bytes bytes = PatternBytes(1 << 20, 100 + i);
    WriteFileWithTime(oldDir_.file(name), bytes, kOldTime);
    bytes[bytes.size() / 2] ^= 0x5A;
    WriteFileWithTime(newDir_.file(name), bytes, kNewTime);
  }
  FillFields(oldDir_.path(), newDir_.path(), work_.file("patch.exe"));
  SetCheck(kUndoCheck, true);
  PressMake();
  HWND bar = Control(kProgressBar);
  ASSERT_TRUE(WaitFor([&] { return SendMessageA(bar, PBM_GETPOS, 0, 0) > 0; }));
  PostMessageA(Control(kCancelButton), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(TextOf(Control(kStatusText)), kCancelled);
  EXPECT_TRUE(ListFolder(work_.path()).empty());
  EXPECT_TRUE(IsWindowEnabled(Control(kMakeButton)));
  EXPECT_FALSE(IsWindowEnabled(Control(kOpenFolderButton)));
}

// A folder dropped on the window: the DROPFILES block the shell hands over, in memory
// from GlobalAlloc, at a point of the window's client area.
HGLOBAL DropBlock(const std::string& path, POINT at) {
  const std::size_t size = sizeof(DROPFILES) + path.size() + 2;
  HGLOBAL block = GlobalAlloc(GHND, size);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = at;
  drop->fNC = FALSE;
  drop->fWide = FALSE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), path.c_str(), path.size());
  GlobalUnlock(block);
  return block;
}

struct DropCase {
  const char* name;
  int landsOn;  // the field under the drop point; 0: below the fields
  bool folder;  // false: a file is dropped
  int fills;    // the field that takes it; 0: none
};

TEST_F(MakerWindow, ADroppedFolderFillsTheFieldItLandsOn) {
  const DropCase cases[] = {
      {"on the new version's field", kNewFolderEdit, true, kNewFolderEdit},
      {"on the old version's field", kOldFolderEdit, true, kOldFolderEdit},
      {"below the fields, the old one empty", 0, true, kOldFolderEdit},
      {"a file, not a folder", kNewFolderEdit, false, 0},
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetField(kOldFolderEdit, "");
    SetField(kNewFolderEdit, "");
    POINT at{20, 250};
    if (c.landsOn != 0) {
      RECT box;
      GetWindowRect(Control(c.landsOn), &box);
      at = {(box.left + box.right) / 2, (box.top + box.bottom) / 2};
      ScreenToClient(window_, &at);
    }
    const std::string dropped = c.folder ? newDir_.path() : newDir_.file("a.dat");
    PostMessageA(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(DropBlock(dropped, at)), 0);
    ASSERT_TRUE(HandledPostedMessages());
    for (int field : {kOldFolderEdit, kNewFolderEdit}) {
      EXPECT_EQ(TextOf(Control(field)), field == c.fills ? dropped : "") << field;
    }
  }
}

// Each column is as wide as its header and every cell it shows, with the margins the list
// view draws beside a text: a long name with its folder, sizes in the hundreds of thousands.
void ExpectColumnsFit(HWND list) {
  HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  const int columns = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
  const int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  ASSERT_GT(columns, 0);
  const auto width = [&](const char* text) {
    return static_cast<int>(
               SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text))) +
           12;
  };
  for (int column = 0; column < columns; ++column) {
    const int shown = static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, column, 0));
    char title[256] = "";
    LVCOLUMNA entry{};
    entry.mask = LVCF_TEXT;
    entry.pszText = title;
    entry.cchTextMax = sizeof title;
    SendMessageA(list, LVM_GETCOLUMNA, column, reinterpret_cast<LPARAM>(&entry));
    EXPECT_GE(shown, width(title)) << title;
    for (int row = 0; row < rows; ++row) {
      char text[512] = "";
      LVITEMA item{};
      item.iSubItem = column;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
      EXPECT_GE(shown, width(text)) << title << ": " << text;
    }
  }
}

struct ChangeCase {
  const char* name;
  std::function<void()> change;
};

// A run's list and result line describe the patcher the fields made; once a field or an
// option changes they no longer do, and they go, with the button that opens its folder.
TEST_F(MakerWindow, TheListFitsItsRowsAndGoesWhenAFieldChanges) {
  WriteFileWithTime(newDir_.file("data\\a_rather_long_name_for_one_data_file_of_the_product.bin"),
                    PatternBytes(345678, 11), kNewTime);
  const ChangeCase cases[] = {
      {"the product's name typed", [&] { SetField(kProductEdit, "別の製品"); }},
      {"a letter typed into the rename field",
       [&] { SendMessageA(Control(kMapEdit), WM_CHAR, 'x', 0); }},
      {"an option clicked", [&] { SendMessageA(Control(kUndoCheck), BM_CLICK, 0, 0); }},
      {"another block chosen with the keyboard",
       [&] { SendMessageA(Control(kBlockCombo), WM_KEYDOWN, VK_DOWN, 0); }},
      {"another output typed", [&] { SetField(kOutputEdit, work_.file("other.exe")); }},
  };
  int made = 0;
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    FillFields(oldDir_.path(), newDir_.path(),
               work_.file("patch" + std::to_string(++made) + ".exe"));
    SetField(kMapEdit, "");
    SetCheck(kUndoCheck, false);
    SendMessageA(Control(kBlockCombo), CB_SETCURSEL, 0, 0);
    PressMake();
    ASSERT_TRUE(WaitForRunEnd());
    ASSERT_TRUE(Contains(TextOf(Control(kStatusText)), "新バージョンと同じになりました"));
    ASSERT_GT(SendMessageA(Control(kRecordList), LVM_GETITEMCOUNT, 0, 0), 0);
    ASSERT_TRUE(IsWindowEnabled(Control(kOpenFolderButton)));
    if (made == 1) {
      ExpectColumnsFit(Control(kRecordList));
    }
    c.change();
    ASSERT_TRUE(HandledPostedMessages());
    EXPECT_EQ(SendMessageA(Control(kRecordList), LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(TextOf(Control(kStatusText)), kReady);
    EXPECT_EQ(SendMessageA(Control(kProgressBar), PBM_GETPOS, 0, 0), 0);
    EXPECT_FALSE(IsWindowEnabled(Control(kOpenFolderButton)));
  }
}

RECT PlaceIn(HWND window, HWND control) {
  RECT place;
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

struct GrowCase {
  const char* name;
  int id;
  // How many times the added width and height each edge moves by.
  int left, top, right, bottom;
};

// A larger window gives its room to the fields, the list, the bar and the result line;
// the buttons keep to the right and bottom edges. It opens at least as large as the size its
// controls were laid out for and shrinks no further, and the list's last column fills the
// list.
TEST_F(MakerWindow, GrowsWithItsWindowAndKeepsItsLeastSize) {
  const GrowCase cases[] = {
      {"the old version's field", kOldFolderEdit, 0, 0, 1, 0},
      {"its picker", kOldFolderBrowse, 1, 0, 1, 0},
      {"the output's field", kOutputEdit, 0, 0, 1, 0},
      {"its picker", kOutputBrowse, 1, 0, 1, 0},
      {"the rename field", kMapEdit, 0, 0, 1, 0},
      {"the product's name", kProductEdit, 0, 0, 0, 0},
      {"an option", kUndoCheck, 0, 0, 0, 0},
      {"the list", kRecordList, 0, 0, 1, 1},
      {"the bar", kProgressBar, 0, 1, 1, 1},
      {"the result line", kStatusText, 0, 1, 1, 1},
      {"the make button", kMakeButton, 0, 1, 0, 1},
      {"the close button", kCloseButton, 1, 1, 1, 1},
  };
  RECT frame;
  GetWindowRect(window_, &frame);
  RECT client;
  GetClientRect(window_, &client);
  std::vector<RECT> before;
  for (const GrowCase& c : cases) {
    before.push_back(PlaceIn(window_, Control(c.id)));
  }
  const int addedWidth = 120;
  const int addedHeight = 80;
  SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left + addedWidth,
               frame.bottom - frame.top + addedHeight, SWP_NOMOVE | SWP_NOZORDER);
  RECT grown;
  GetClientRect(window_, &grown);
  ASSERT_EQ(grown.right - client.right, addedWidth);
  ASSERT_EQ(grown.bottom - client.bottom, addedHeight);
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(cases[i].name);
    const RECT after = PlaceIn(window_, Control(cases[i].id));
    EXPECT_EQ(after.left - before[i].left, cases[i].left * addedWidth);
    EXPECT_EQ(after.top - before[i].top, cases[i].top * addedHeight);
    EXPECT_EQ(after.right - before[i].right, cases[i].right * addedWidth);
    EXPECT_EQ(after.bottom - before[i].bottom, cases[i].bottom * addedHeight);
  }
  HWND list = Control(kRecordList);
  RECT inside;
  GetClientRect(list, &inside);
  int columns = 0;
  for (int column = 0; column < 6; ++column) {
    columns += static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, column, 0));
  }
  EXPECT_GE(columns, inside.right);

  SetWindowPos(window_, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
  RECT least;
  GetClientRect(window_, &least);
  const SIZE laidOut = MakerClientSize(ScreenScale());
  EXPECT_EQ(least.right, laidOut.cx);
  EXPECT_EQ(least.bottom, laidOut.cy);
  EXPECT_GE(client.right, laidOut.cx);
  EXPECT_GE(client.bottom, laidOut.cy);
}

// The long form of an existing path, for comparing paths that may be spelt short.
std::string LongPath(const std::string& path) {
  char longer[MAX_PATH] = "";
  const DWORD length = GetLongPathNameA(path.c_str(), longer, sizeof longer);
  return length > 0 && length < sizeof longer ? std::string(longer) : path;
}

std::string ParentOf(const std::string& path) {
  return path.substr(0, path.find_last_of('\\'));
}

void SetFieldOf(HWND field, const std::string& text) {
  SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string LastName(const std::string& path) {
  return path.substr(path.find_last_of('\\') + 1);
}

// The folders the window asks an open folder picker to select, as the picker's thread
// receives the request; a hook of the window's thread in this process reads them.
std::vector<std::string> pickerSelections;

LRESULT CALLBACK NotePickerSelection(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent->message == BFFM_SETSELECTIONA && sent->wParam != 0) {
    pickerSelections.push_back(reinterpret_cast<const char*>(sent->lParam));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

struct PickerCase {
  const char* name;
  int field;
  int button;
  std::string text;    // in the field when its picker opens
  std::string opened;  // the folder the picker is asked to open at
};

// The folder pickers open at the folder their field names, or the nearest one above it
// that is there; an empty field's picker opens beside the other version. Going there in
// its tree is the system's part, and wine does not always (the first picker of a test run
// was seen to stop two folders short), so what is read here is the window's request.
// Cancelled, a picker leaves its field as it was.
TEST_F(MakerWindow, TheFolderPickersOpenWhereTheFieldsPoint) {
  const std::string old = oldDir_.path();
  const PickerCase cases[] = {
      {"the old version's folder", kOldFolderEdit, kOldFolderBrowse, old, old},
      {"the new version's folder", kNewFolderEdit, kNewFolderBrowse, newDir_.path(),
       newDir_.path()},
      {"a folder not made yet", kOldFolderEdit, kOldFolderBrowse, old + "\\v2\\files", old},
      {"an empty field", kNewFolderEdit, kNewFolderBrowse, "", old.substr(0, old.rfind('\\'))},
  };
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, &NotePickerSelection, nullptr, threadId_);
  ASSERT_NE(hook, nullptr);
  for (const PickerCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetField(kOldFolderEdit, old);
    SetField(kNewFolderEdit, newDir_.path());
    SetField(c.field, c.text);
    pickerSelections.clear();
    PostMessageA(Control(c.button), BM_CLICK, 0, 0);
    const ShownBox picker = WaitForBox(kTimeoutSeconds);
    ASSERT_NE(picker.box, nullptr);
    ASSERT_TRUE(HandledPostedMessages());
    EXPECT_EQ(pickerSelections, std::vector<std::string>{c.opened});
    AnswerBox(picker, IDCANCEL);
    EXPECT_EQ(TextOf(Control(c.field)), c.text);
  }
  UnhookWindowsHookEx(hook);
}

BOOL CALLBACK FindNameField(HWND window, LPARAM found) {
  char name[16] = "";
  GetClassNameA(window, name, sizeof name);
  const int id = GetDlgCtrlID(window);
  // The file name: an edit of its own (edt1), or the edit inside the combo box cmb13.
  if (lstrcmpiA(name, "Edit") == 0 && (id == 0x480 || id == 0x47C)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// The output's picker is a save dialog that opens in the output's folder with its name; a
// name typed there, without ".exe", comes back as a program in that folder.
TEST_F(MakerWindow, TheOutputsPickerOpensAtTheOutput) {
  SetField(kOutputEdit, work_.file("patch.exe"));
  PostMessageA(Control(kOutputBrowse), BM_CLICK, 0, 0);
  const ShownBox dialog = WaitForBox();
  ASSERT_NE(dialog.box, nullptr);
  HWND name = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        EnumChildWindows(dialog.box, &FindNameField, reinterpret_cast<LPARAM>(&name));
        return name != nullptr;
      },
      60));
  EXPECT_EQ(TextOf(name), "patch.exe");
  SetFieldOf(name, "patch_v2");
  AnswerBox(dialog);
  EXPECT_EQ(LongPath(ParentOf(TextOf(Control(kOutputEdit)))), LongPath(work_.path()));
  EXPECT_EQ(LastName(TextOf(Control(kOutputEdit))), "patch_v2.exe");
}

// The tool's reasons, in the words it writes them, as the window says them: the paths and
// names kept (a comma or a double-byte character in a name is no end of it), a system
// error named, a rule of Windows names in the list's words; a reason of an unknown shape
// kept as it is, marked.
TEST(MakerReasons, SaysTheToolsReasonsInJapanese) {
  const std::string device = DescribeWindowsNameProblem(WindowsNameProblem::ReservedDevice);
  const std::string trailing = DescribeWindowsNameProblem(WindowsNameProblem::TrailingDotOrBlank);
  const struct {
    std::string reason;
    std::string shown;
  } cases[] = {
      {"the package cannot be built: cannot read folder C:\\v\\new: system error 5",
       "フォルダ C:\\v\\new を読めません(システムエラー 5: アクセスが拒否されました)。"},
      {"the package cannot be built: cannot read the status of C:\\v\\new\\aux.txt: system "
       "error 87",
       "C:\\v\\new\\aux.txt の情報を読めません(システムエラー 87: パラメーターが正しくありま"
       "せん)。"},
      {"cannot read C:\\v\\old\\a.dat: system error 1117",
       "C:\\v\\old\\a.dat を読めません(システムエラー 1117)。"},
      {"cannot create a file beside C:\\out\\patch.exe",
       "C:\\out\\patch.exe と同じフォルダにファイルを作れません。フォルダがあって書き込めるか"
       "確かめてください。"},
      {"--map takes OLD_NAME=NEW_NAME, not 'gone.dll'",
       "「旧の名前=新の名前」の形になっていません: gone.dll"},
      {"C:\\v\\new\\aux.txt: Windows cannot hold the name aux.txt, " + device +
           "; rename it in C:\\v\\new and build again",
       "C:\\v\\new\\aux.txt: aux.txt という名前はWindowsでは使えません(装置の名前(CON、PRN、"
       "AUX、NUL、COM1、LPT1など))。C:\\v\\new の中で名前を変えてください。"},
      {"C:\\v\\new\\a, b.: Windows cannot hold the name a, b., " + trailing +
           "; rename it in C:\\v\\new and build again",
       "C:\\v\\new\\a, b.: a, b. という名前はWindowsでは使えません(末尾がピリオドか空白)。"
       "C:\\v\\new の中で名前を変えてください。"},
      {"the output C:\\v\\new\\p.exe lies in C:\\v\\new, the new version's folder, which "
       "the build reads as the product's files; write it elsewhere",
       "作成するパッチ C:\\v\\new\\p.exe が新バージョンのフォルダ C:\\v\\new の中にあり"
       "ます。フォルダの外の場所を指定してください。"},
      {"the package cannot be built: C:\\表\\new has both ソ.txt and そ.TXT, which Windows "
       "takes as one name (names are compared without regard to case); rename one of them and "
       "build again",
       "C:\\表\\new に ソ.txt と そ.TXT があります。Windowsでは大文字と小文字を区別しないので、"
       "同じ名前になります。どちらかの名前を変えてください。"},
      {"--map a.dat=b.dat: C:\\v\\old has no file a.dat",
       "名前の変更 a.dat=b.dat: C:\\v\\old に a.dat がありません。"},
      {"cannot write the resources of C:\\out\\p.exe.12-0.tmp: system error 5",
       "C:\\out\\p.exe.12-0.tmp のリソースを書き込めません(システムエラー 5: アクセスが拒否"
       "されました)。"},
      {"cannot write C:\\out\\p.exe.12-0.tmp: system error 112",
       "C:\\out\\p.exe.12-0.tmp に書き込めません(システムエラー 112: ディスクの空きが足りませ"
       "ん)。"},
      {"the output C:\\kit\\upd.exe is the stub itself",
       "作成するパッチ C:\\kit\\upd.exe は、パッチのもとになる upd.exe そのものです。別の名前を"
       "指定してください。"},
      {"the package made from C:\\v\\new is empty: a patcher without records would restore "
       "nothing",
       "旧バージョンと新バージョンに違いがありません。パッチにする変更がありません。"},
      {"internal error: the record for a.dat is malformed (bad op)",
       "内部エラーです。次の内容を updmake の開発者に知らせてください:\nthe record for a.dat is "
       "malformed (bad op)"},
      {"the package cannot be built: cannot compress the record of data\\大.bin: out of memory",
       "data\\大.bin のレコードを圧縮するメモリが足りません。ほかのプログラムを閉じてやり直して"
       "ください。"},
      {"the package cannot be built: cannot compress a block of the extended package: out of "
       "memory",
       "パッチのデータを圧縮するメモリが足りません。ほかのプログラムを閉じてやり直してください。"},
      {"a reason of a new shape", "updpkg の表示(英語): a reason of a new shape"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowReason(c.reason), c.shown) << c.reason;
  }
  const struct {
    const char* line;
    const char* shown;
  } lines[] = {
      {"data\\b.bin: missing", "data\\b.bin: ありません"},
      {"data\\b.bin: holds 5 bytes, not 7", "data\\b.bin: 5 バイトです(7 バイトのはずです)"},
      {"表.txt: has another time", "表.txt: 更新日時が違います"},
      {"a.dat: holds other bytes", "a.dat: 内容が違います"},
      {"gone.dll: left behind by the restore", "gone.dll: 復元のあとに残っています"},
  };
  for (const auto& c : lines) {
    EXPECT_EQ(TrialDifference(c.line), c.shown) << c.line;
  }
}

// The folders and options come back in the next window, from the ini file beside the
// program; Esc closes the window, and Enter in a field makes (here: the old folder is
// missing, so the box says so).
TEST_F(MakerWindow, RemembersItsFieldsAndTakesTheKeyboard) {
  FillFields(oldDir_.path(), work_.file("no-such-new"), work_.file("out.exe"));
  SetField(kMapEdit, "a.dat=b.dat\r\n説明.txt=説明書.txt");
  SetCheck(kSumsCheck, false);
  SetCheck(kUndoCheck, true);
  EXPECT_EQ(SendMessageA(Control(kAdminCheck), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  SetCheck(kAdminCheck, true);
  SendMessageA(Control(kBlockCombo), CB_SETCURSEL, 1, 0);
  PostMessageA(Control(kProductEdit), WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(window_); }, 60));
  Close();
  Open();
  EXPECT_EQ(TextOf(Control(kOldFolderEdit)), oldDir_.path());
  EXPECT_EQ(TextOf(Control(kNewFolderEdit)), work_.file("no-such-new"));
  EXPECT_EQ(TextOf(Control(kProductEdit)), "羊歯エディタ");
  EXPECT_EQ(TextOf(Control(kOutputEdit)), work_.file("out.exe"));
  EXPECT_EQ(TextOf(Control(kMapEdit)), "a.dat=b.dat\r\n説明.txt=説明書.txt");
  EXPECT_EQ(SendMessageA(Control(kSumsCheck), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(Control(kTimeOnlyCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(Control(kUndoCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(Control(kAdminCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(Control(kBlockCombo), CB_GETCURSEL, 0, 0), 1);
  PostMessageA(Control(kOldFolderEdit), WM_KEYDOWN, VK_RETURN, 0);
  const ShownBox shown = WaitForBox();
  ASSERT_NE(shown.box, nullptr);
  EXPECT_EQ(shown.text.rfind(kNoNewFolder, 0), 0u) << shown.text;
  AnswerBox(shown);
}

// Without an output of its own, the patcher is named after the product, beside the new
// version's folder.
TEST_F(MakerWindow, ProposesTheOutputFromTheProductName) {
  const struct {
    const char* product;
    const char* name;
  } cases[] = {
      {"羊歯エディタ", "羊歯エディタ_patch.exe"},
      {"a:b/c", "a_b_c_patch.exe"},
      {"", "patch.exe"},
  };
  SetField(kNewFolderEdit, newDir_.path());
  const std::string beside = newDir_.path().substr(0, newDir_.path().find_last_of('\\') + 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    SetField(kProductEdit, c.product);
    EXPECT_EQ(TextOf(Control(kOutputEdit)), beside + c.name);
  }
}

}  // namespace
