// The program's entry point and its one window. The whole restoration runs while
// the hidden main window is being created: WM_CREATE sets up the shared state and
// sends the start command to itself, the run closes the window at its end, and the
// message loop then finds only the quit message.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/win32/win32_user_interface.h"
#include "package/package_resource_names.h"
#include "restore/extended_buffers.h"
#include "restore/restore_run.h"
#include "ui/texts.h"
#include "ui/user_interface.h"

namespace {

constexpr WORD ID_START_RESTORE = 40004;
constexpr UINT kClassStyle = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
const char kClassName[] = "upd";
const char kWindowTitle[] = "Update";

// The shell's state, made by WinMain and handed to the window at its creation.
struct WindowShell {
  HINSTANCE AppInstance;
  HGLOBAL PackageHandle;
  // Set once WM_CREATE has been reached, which is where the run starts.
  bool CreationReached;
  // 0 after a run, finished or interrupted; 1 when no run could start.
  int ExitCode;
  // Set when the program itself closes the window: the window shown while a large file is
  // checked must not go with the user's click while the run still uses it.
  bool Closing;
  // The folder the run starts in, taken during window creation.
  char StartFolder[kBaseFolderSize];
};

WindowShell* ShellOf(HWND window) {
  return reinterpret_cast<WindowShell*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

void EndWithWindow(HWND window, WindowShell* shell) {
  shell->Closing = true;
  SendMessageA(window, WM_CLOSE, 0, 0);
}

const std::uint8_t* LockPackage(void* context, std::int32_t* size) {
  const auto* shell = static_cast<const WindowShell*>(context);
  const HRSRC found = FindResourceA(shell->AppInstance, kPatcherResourceName, kPackageResourceType);
  *size = static_cast<std::int32_t>(SizeofResource(shell->AppInstance, found));
  return static_cast<const std::uint8_t*>(LockResource(shell->PackageHandle));
}

// A resource the patcher carries beside its package, when it carries it.
const std::uint8_t* LockBesideThePackage(const WindowShell* shell, const char* type,
                                         std::int32_t* size) {
  const HRSRC found = FindResourceA(shell->AppInstance, kPatcherResourceName, type);
  if (found == nullptr) {
    return nullptr;
  }
  *size = static_cast<std::int32_t>(SizeofResource(shell->AppInstance, found));
  return static_cast<const std::uint8_t*>(LockResource(LoadResource(shell->AppInstance, found)));
}

const std::uint8_t* LockChecksums(void* context, std::int32_t* size) {
  return LockBesideThePackage(static_cast<const WindowShell*>(context), kChecksumResourceType,
                              size);
}

const std::uint8_t* LockProductName(void* context, std::int32_t* size) {
  return LockBesideThePackage(static_cast<const WindowShell*>(context), kTitleResourceType, size);
}

const std::uint8_t* LockCaption(void* context, std::int32_t* size) {
  return LockBesideThePackage(static_cast<const WindowShell*>(context), kCaptionResourceType, size);
}

const std::uint8_t* LockUndoMark(void* context, std::int32_t* size) {
  return LockBesideThePackage(static_cast<const WindowShell*>(context), kUndoResourceType, size);
}

const std::uint8_t* LockExtended(void* context, std::int32_t* size) {
  return LockBesideThePackage(static_cast<const WindowShell*>(context), kExtendedResourceType,
                              size);
}

void ReleasePackage(void* context) {
  const auto* shell = static_cast<const WindowShell*>(context);
  GlobalUnlock(shell->PackageHandle);
  FreeResource(shell->PackageHandle);
}

void CloseMainWindow(void* context, WindowHandle window, const RunSummary& summary) {
  // A checksum table of another package, or a malformed extended package, stopped the
  // run before it started: like a folder that cannot be had, that is no finished run.
  // A patcher with its table tells the ends of its run apart: 1 when it changed nothing,
  // left files out, could not take a failure back whole, or found another run at work.
  // Without a table every run that started exits 0, as always.
  const bool wholeRunFellShort = summary.outcome != RunEnding::AsAlways &&
                                 summary.outcome != RunEnding::AllRestored &&
                                 summary.outcome != RunEnding::AlreadyRestored;
  auto* shell = static_cast<WindowShell*>(context);
  if (summary.refused || wholeRunFellShort) {
    shell->ExitCode = 1;
  }
  EndWithWindow(static_cast<HWND>(window), shell);
}

// Paths are read by the system in its own code page, Japanese or not: where a
// double-byte character starts is the system's to say.
bool SystemLeadByte(unsigned char byte) {
  return IsDBCSLeadByte(byte) != 0;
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

// Whether this patcher's manifest asks for administrator rights (make --admin).
bool AsksForAdministrator(HINSTANCE instance) {
  const HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  const DWORD size = found != nullptr ? SizeofResource(instance, found) : 0;
  const char* text = found != nullptr
                         ? static_cast<const char*>(LockResource(LoadResource(instance, found)))
                         : nullptr;
  const char kLevel[] = "requireAdministrator";
  const std::size_t length = sizeof kLevel - 1;
  for (DWORD at = 0; text != nullptr && at + length <= size; ++at) {
    if (std::memcmp(text + at, kLevel, length) == 0) {
      return true;
    }
  }
  return false;
}

// Whether `folder` (ending in a separator) is the Windows folder or its system folder.
bool IsSystemFolder(const char* folder) {
  char system[MAX_PATH + 2];
  for (const bool windows : {true, false}) {
    const UINT length =
        windows ? GetWindowsDirectoryA(system, MAX_PATH) : GetSystemDirectoryA(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
      continue;
    }
    if (system[length - 1] != '\\') {
      system[length] = '\\';
      system[length + 1] = '\0';
    }
    if (lstrcmpiA(system, folder) == 0) {
      return true;
    }
  }
  return false;
}

// An elevated start may begin in the system folder (a command prompt run as administrator
// starts there, whatever folder it was in): a patcher that asked for the rights works in
// the folder its own file lies in then, where its user put it, never in Windows' own.
void KeepTheProductFolder(HINSTANCE instance, char* folder) {
  if (!AsksForAdministrator(instance) || !IsSystemFolder(folder)) {
    return;
  }
  char program[MAX_PATH];
  const DWORD length = GetModuleFileNameA(instance, program, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return;
  }
  char* name = nullptr;
  for (char* at = program; *at != '\0'; at = CharNextA(at)) {
    if (*at == '\\') {
      name = at + 1;
    }
  }
  if (name == nullptr || static_cast<std::size_t>(name - program) + 1 > kBaseFolderSize) {
    return;
  }
  *name = '\0';
  std::memcpy(folder, program, static_cast<std::size_t>(name - program) + 1);
}

LRESULT OnCreate(HWND window, const CREATESTRUCTA* creation) {
  auto* shell = static_cast<WindowShell*>(creation->lpCreateParams);
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shell));
  shell->CreationReached = true;
  // Without its folder the run would work at the root of the drive: the user has been
  // told, and the program ends without touching anything.
  if (!GetInitialBaseFolder(window, shell->StartFolder)) {
    shell->ExitCode = 1;
    EndWithWindow(window, shell);
    return 0;
  }
  KeepTheProductFolder(shell->AppInstance, shell->StartFolder);
  // Every record would fail in a folder that takes no new file: the user is told how to
  // start the program so that it can write there, and nothing is touched.
  if (StartFolderRefusesNewFiles(shell->StartFolder)) {
    ShowWarningOk(window, kTextFolderNotWritable, kTextFolderErrorCaption);
    shell->ExitCode = 1;
    EndWithWindow(window, shell);
    return 0;
  }
  // Neither result is tested: without a package the run finds no records and
  // reports a finished restoration.
  const HRSRC found = FindResourceA(shell->AppInstance, kPatcherResourceName, kPackageResourceType);
  shell->PackageHandle = LoadResource(shell->AppInstance, found);
  // Runs the whole restoration before window creation returns.
  SendMessageA(window, WM_COMMAND, ID_START_RESTORE, 0);
  return 0;
}

LRESULT OnCommand(HWND window, WPARAM wParam) {
  WindowShell* shell = ShellOf(window);
  if (LOWORD(wParam) == ID_START_RESTORE && shell != nullptr) {
    RunShell run = {shell,           LockPackage,   ReleasePackage,
                    CloseMainWindow, LockChecksums, LockProductName};
    run.lockExtended = LockExtended;
    run.lockCaption = LockCaption;
    run.lockUndoMark = LockUndoMark;
    run.isLeadByte = SystemLeadByte;
    // Static: a 32-bit process that restores a file of 1.5 GiB has no block to spare.
    static ExtendedBuffers buffers;
    run.buffers = &buffers;
    RunRestore(window, run, shell->StartFolder);
  }
  return 0;
}

// Only the program closes its window: a click on the check's window waits for the run.
LRESULT OnClose(HWND window) {
  const WindowShell* shell = ShellOf(window);
  if (shell != nullptr && !shell->Closing) {
    return 0;
  }
  DestroyWindow(window);
  return 0;
}

LRESULT OnDestroy(HWND window) {
  const WindowShell* shell = ShellOf(window);
  PostQuitMessage(shell != nullptr ? shell->ExitCode : 0);
  return 0;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(window, reinterpret_cast<const CREATESTRUCTA*>(lParam));
    case WM_COMMAND:
      return OnCommand(window, wParam);
    case WM_CLOSE:
      return OnClose(window);
    case WM_DESTROY:
      return OnDestroy(window);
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
  WindowShell shell = {};
  shell.AppInstance = instance;
  // The shell's state travels as the creation parameter: WM_CREATE is where it is needed.
  const HWND window = CreateWindowExA(0, kClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, 0, 0, 500,
                                      400, nullptr, nullptr, instance, &shell);
  // A window that never reached WM_CREATE started no run, and nothing would ever post
  // the quit message: end here instead of waiting forever.
  if (!shell.CreationReached) {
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
