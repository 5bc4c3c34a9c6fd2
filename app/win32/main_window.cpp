// The program's entry point and its one window. The whole restoration runs while
// the hidden main window is being created: WM_CREATE sets up the shared state and
// sends the start command to itself, the run closes the window at its end, and the
// message loop then finds only the quit message.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/win32/win32_user_interface.h"
#include "package/package_resource_names.h"
#include "restore/restore_run.h"
#include "restore/restore_state.h"
#include "ui/texts.h"
#include "ui/user_interface.h"

namespace {

constexpr WORD ID_START_RESTORE = 40004;
constexpr UINT kClassStyle = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
const char kClassName[] = "upd";
const char kWindowTitle[] = "Update";

HINSTANCE AppInstance = nullptr;
HGLOBAL PackageHandle = nullptr;
// Set once WM_CREATE has been reached, which is where the run starts.
bool CreationReached = false;
// 0 after a run, finished or interrupted; 1 when no run could start.
int ExitCode = 0;
// The folder the run starts in, taken during window creation.
char StartFolder[kBaseFolderSize];

const std::uint8_t* LockPackage(std::int32_t* size) {
  const HRSRC found = FindResourceA(AppInstance, kPatcherResourceName, kPackageResourceType);
  *size = static_cast<std::int32_t>(SizeofResource(AppInstance, found));
  return static_cast<const std::uint8_t*>(LockResource(PackageHandle));
}

// A resource the patcher carries beside its package, when it carries it.
const std::uint8_t* LockBesideThePackage(const char* type, std::int32_t* size) {
  const HRSRC found = FindResourceA(AppInstance, kPatcherResourceName, type);
  if (found == nullptr) {
    return nullptr;
  }
  *size = static_cast<std::int32_t>(SizeofResource(AppInstance, found));
  return static_cast<const std::uint8_t*>(LockResource(LoadResource(AppInstance, found)));
}

const std::uint8_t* LockChecksums(std::int32_t* size) {
  return LockBesideThePackage(kChecksumResourceType, size);
}

const std::uint8_t* LockProductName(std::int32_t* size) {
  return LockBesideThePackage(kTitleResourceType, size);
}

void ReleasePackage() {
  GlobalUnlock(PackageHandle);
  FreeResource(PackageHandle);
}

void CloseMainWindow(WindowHandle window, const RunSummary& summary) {
  // A checksum table of another package stopped the run before it started: like a
  // folder that cannot be had, that is no finished run.
  if (summary.refused) {
    ExitCode = 1;
  }
  SendMessageA(static_cast<HWND>(window), WM_CLOSE, 0, 0);
}

// Whether the start folder refuses new files to this user: a folder under Program Files
// to a program that runs without elevation (the manifest's asInvoker, which also keeps
// Windows from sending the writes to a per-user copy of the folder), or to a limited
// user on XP. The probe is a file of a name no other run uses, created new and gone
// when closed. Only a refusal counts: anything else (the name taken, a path too long)
// is left to the run, which meets it as it always did.
bool StartFolderRefusesNewFiles(const char* folder) {
  char probe[kBaseFolderSize + 32];
  const int length = std::snprintf(probe, sizeof probe, "%s$upd%lu.tmp", folder,
                                   static_cast<unsigned long>(GetCurrentProcessId()));
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof probe) {
    return false;
  }
  const HANDLE file = CreateFileA(
      probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_ACCESS_DENIED;
}

LRESULT OnCreate(HWND window) {
  CreationReached = true;
  // Without its folder the run would work at the root of the drive: the user has been
  // told, and the program ends without touching anything.
  if (!GetInitialBaseFolder(window, StartFolder)) {
    ExitCode = 1;
    SendMessageA(window, WM_CLOSE, 0, 0);
    return 0;
  }
  // Every record would fail in a folder that takes no new file: the user is told how to
  // start the program so that it can write there, and nothing is touched.
  if (StartFolderRefusesNewFiles(StartFolder)) {
    ShowWarningOk(window, kTextFolderNotWritable, kTextFolderErrorCaption);
    ExitCode = 1;
    SendMessageA(window, WM_CLOSE, 0, 0);
    return 0;
  }
  // Neither result is tested: without a package the run finds no records and
  // reports a finished restoration.
  const HRSRC found = FindResourceA(AppInstance, kPatcherResourceName, kPackageResourceType);
  PackageHandle = LoadResource(AppInstance, found);
  // Runs the whole restoration before window creation returns.
  SendMessageA(window, WM_COMMAND, ID_START_RESTORE, 0);
  return 0;
}

LRESULT OnCommand(HWND window, WPARAM wParam) {
  if (LOWORD(wParam) == ID_START_RESTORE) {
    const RunShell shell = {LockPackage, ReleasePackage, CloseMainWindow, LockChecksums,
                            LockProductName};
    RunRestore(window, shell, StartFolder);
  }
  return 0;
}

LRESULT OnDestroy() {
  PostQuitMessage(ExitCode);
  return 0;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(window);
    case WM_COMMAND:
      return OnCommand(window, wParam);
    case WM_DESTROY:
      return OnDestroy();
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand) {
  static_cast<void>(commandLine);
  InstallWin32UserInterface();
  if (previousInstance == nullptr) {
    WNDCLASSA windowClass = {};
    windowClass.style = kClassStyle;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, "upd");
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);
  }
  AppInstance = instance;
  const HWND window = CreateWindowExA(0, kClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, 0, 0, 500,
                                      400, nullptr, nullptr, instance, nullptr);
  // A window that never reached WM_CREATE started no run, and nothing would ever post
  // the quit message: end here instead of waiting forever.
  if (!CreationReached) {
    return 1;
  }
  // The window is already gone (the run closed it); showing it is harmless.
  ShowWindow(window, showCommand);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
