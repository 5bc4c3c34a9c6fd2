#include "tests/wine/gui_driver.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

// The control ids of the common dialogs: the message box's text; the open-file
// dialog's file-name field (an edit, or a combo box with an edit inside), its
// file-type list and its read-only check box.
constexpr int kBoxTextId = 0xFFFF;
constexpr int kFileNameEditId = 0x480;   // edt1
constexpr int kFileNameComboId = 0x47C;  // cmb13
constexpr int kFileTypeComboId = 0x470;  // cmb1
constexpr int kReadOnlyBoxId = 0x410;    // chx1
constexpr DWORD kPollMilliseconds = 50;
constexpr DWORD kMessageMilliseconds = 5000;

// What one look over the top-level windows found of the program.
struct Survey {
  DWORD processId;
  HWND dialog;      // its first visible dialog window (class "#32770")
  HWND mainWindow;  // its window of class "upd" titled "Update"
};

BOOL CALLBACK SurveyWindow(HWND window, LPARAM parameter) {
  Survey* survey = reinterpret_cast<Survey*>(parameter);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != survey->processId) {
    return TRUE;
  }
  char className[32] = "";
  GetClassNameA(window, className, sizeof className);
  // GetWindowText of another process's window reads the title without a message, so a
  // hung program cannot hang the look.
  char title[32] = "";
  GetWindowTextA(window, title, sizeof title);
  if (survey->dialog == nullptr && IsWindowVisible(window) && lstrcmpA(className, "#32770") == 0) {
    survey->dialog = window;
  }
  if (lstrcmpA(className, "upd") == 0 && lstrcmpA(title, "Update") == 0) {
    survey->mainWindow = window;
  }
  return TRUE;
}

Presence PresenceOf(HWND window) {
  if (window == nullptr || !IsWindow(window)) {
    return Presence::Absent;
  }
  return IsWindowVisible(window) ? Presence::Visible : Presence::Hidden;
}

std::string TextOf(HWND window) {
  char text[4096] = "";
  // WM_GETTEXT through SendMessageTimeout: a hung program must not hang the driver.
  DWORD_PTR length = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, kMessageMilliseconds, &length);
  return std::string(text, text + (length < sizeof text ? length : 0));
}

LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kMessageMilliseconds,
                           &result)) {
    return -1;
  }
  return static_cast<LRESULT>(result);
}

BOOL CALLBACK DescribeChild(HWND window, LPARAM parameter) {
  std::string* text = reinterpret_cast<std::string*>(parameter);
  char className[64] = "";
  GetClassNameA(window, className, sizeof className);
  char line[160];
  wsprintfA(line, "%s#%x%s ", className, GetDlgCtrlID(window),
            IsWindowVisible(window) ? "" : "(hidden)");
  *text += line;
  return TRUE;
}

BOOL CALLBACK FindNameEdit(HWND window, LPARAM parameter) {
  char className[16] = "";
  GetClassNameA(window, className, sizeof className);
  const int id = GetDlgCtrlID(window);
  if (lstrcmpiA(className, "Edit") == 0 && (id == kFileNameEditId || id == kFileNameComboId)) {
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
  }
  return TRUE;
}

// The file-name field: an edit of its own (edt1), or the edit inside the file-name
// combo box (cmb13), however deep the combo box nests it.
HWND FindFileNameEdit(HWND dialog) {
  HWND edit = nullptr;
  EnumChildWindows(dialog, FindNameEdit, reinterpret_cast<LPARAM>(&edit));
  return edit;
}

// ---- A box's buttons, read from the box: the visible push buttons, left to right.

BOOL CALLBACK CollectButton(HWND window, LPARAM parameter) {
  auto* buttons = reinterpret_cast<std::vector<std::pair<LONG, int>>*>(parameter);
  char className[16] = "";
  GetClassNameA(window, className, sizeof className);
  RECT place;
  if (lstrcmpiA(className, "Button") == 0 && IsWindowVisible(window) &&
      GetWindowRect(window, &place)) {
    buttons->push_back({place.left, GetDlgCtrlID(window)});
  }
  return TRUE;
}

std::string ButtonsOf(HWND box) {
  std::vector<std::pair<LONG, int>> buttons;
  EnumChildWindows(box, CollectButton, reinterpret_cast<LPARAM>(&buttons));
  std::sort(buttons.begin(), buttons.end());
  std::string names;
  for (const auto& button : buttons) {
    switch (button.second) {
      case IDOK:
        names += "OK";
        break;
      case IDCANCEL:
        names += "Cancel";
        break;
      case IDYES:
        names += "Yes";
        break;
      case IDNO:
        names += "No";
        break;
      default:
        names += "#" + std::to_string(button.second);
    }
  }
  return names;
}

// ---- A box's icon, read from the screen.
//
// What the icon control shows: the pixels of its client area on the screen, compared
// with each standard icon drawn by the driver at the same size over the same
// background. This checks the picture the user sees, not a handle the control holds.

using Pixels = std::vector<DWORD>;

struct StandardIcon {
  BoxIcon icon;
  LPCSTR id;
};
const StandardIcon kStandardIcons[] = {
    {BoxIcon::Warning, IDI_WARNING},
    {BoxIcon::Error, IDI_ERROR},
    {BoxIcon::Question, IDI_QUESTION},
    {BoxIcon::Information, IDI_INFORMATION},
};

BOOL CALLBACK FindIconControl(HWND window, LPARAM parameter) {
  char className[16] = "";
  GetClassNameA(window, className, sizeof className);
  if (lstrcmpiA(className, "Static") == 0 &&
      (GetWindowLongA(window, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
  }
  return TRUE;
}

// Runs `paint` on a 32-bit top-down bitmap of width x height and returns its pixels
// (colour only: the alpha byte is cleared), or nothing when GDI refused.
template <typename Paint>
Pixels PaintPixels(int width, int height, Paint paint) {
  Pixels pixels;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP canvas = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (memory != nullptr && canvas != nullptr) {
    const HGDIOBJ previous = SelectObject(memory, canvas);
    DWORD* first = static_cast<DWORD*>(bits);
    if (paint(screen, memory, first)) {
      GdiFlush();
      pixels.assign(first, first + static_cast<std::size_t>(width) * height);
      for (DWORD& pixel : pixels) {
        pixel &= 0x00FFFFFF;
      }
    }
    SelectObject(memory, previous);
  }
  if (canvas != nullptr) {
    DeleteObject(canvas);
  }
  if (memory != nullptr) {
    DeleteDC(memory);
  }
  ReleaseDC(nullptr, screen);
  return pixels;
}

Pixels ScreenPixels(const RECT& area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  return PaintPixels(width, height, [&](HDC screen, HDC memory, DWORD*) {
    return BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY) != FALSE;
  });
}

// The standard icon as a static control draws it: over its background, at its size.
Pixels IconPixels(LPCSTR id, int width, int height, DWORD background) {
  const HICON icon = LoadIconA(nullptr, id);
  if (icon == nullptr) {
    return Pixels();
  }
  return PaintPixels(width, height, [&](HDC, HDC memory, DWORD* bits) {
    std::fill(bits, bits + static_cast<std::size_t>(width) * height, background);
    return DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL) != FALSE;
  });
}

std::size_t DifferingPixels(const Pixels& one, const Pixels& other) {
  if (one.size() != other.size()) {
    return std::max(one.size(), other.size());
  }
  std::size_t count = 0;
  for (std::size_t i = 0; i < one.size(); ++i) {
    count += one[i] != other[i] ? 1 : 0;
  }
  return count;
}

class Driver {
 public:
  Driver(DWORD processId, int timeoutSeconds)
      : processId_(processId),
        timeout_(static_cast<DWORD>(timeoutSeconds) * 1000),
        started_(GetTickCount()) {}

  void Note(const std::string& line) {
    char stamp[16];
    wsprintfA(stamp, "%5lu ms  ", GetTickCount() - started_);
    result.log.push_back(stamp + line);
  }

  // One look over the program's top-level windows; notes the main window the first
  // time it is seen visible.
  Survey Look() {
    Survey survey = {processId_, nullptr, nullptr};
    EnumWindows(SurveyWindow, reinterpret_cast<LPARAM>(&survey));
    if (PresenceOf(survey.mainWindow) == Presence::Visible && !result.mainWindowShown) {
      result.mainWindowShown = true;
      Note("the main window is visible");
    }
    return survey;
  }

  // The next visible dialog window of the process, or null when the process ended
  // first or nothing came within the time-out.
  HWND WaitForWindow(HANDLE process) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeout_) {
      const Survey survey = Look();
      if (survey.dialog != nullptr) {
        return survey.dialog;
      }
      if (WaitForSingleObject(process, kPollMilliseconds) == WAIT_OBJECT_0) {
        return nullptr;
      }
    }
    Note("no window and no end within the time-out");
    return nullptr;
  }

  // Presses a button: BM_CLICK first, as a mouse click would; a button that does not
  // react (the box not being active) gets the dialog's own command for it.
  bool Press(HWND dialog, int id) {
    const HWND button = GetDlgItem(dialog, id);
    if (button == nullptr) {
      Note("no button " + std::to_string(id));
      return false;
    }
    Ask(button, BM_CLICK, 0, 0);
    if (WaitUntilGone(dialog, kMessageMilliseconds)) {
      return true;
    }
    Note("BM_CLICK went unanswered; sending the command of button " + std::to_string(id));
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return WaitUntilGone(dialog, timeout_);
  }

  bool WaitUntilGone(HWND dialog, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
      Look();
      if (!IsWindow(dialog) || !IsWindowVisible(dialog)) {
        return true;
      }
      Sleep(kPollMilliseconds);
    }
    return !IsWindow(dialog) || !IsWindowVisible(dialog);
  }

  // Types a file name into the dialog's name field and checks that it arrived.
  bool Type(HWND dialog, const std::string& name) {
    const HWND edit = FindFileNameEdit(dialog);
    if (edit == nullptr) {
      std::string children;
      EnumChildWindows(dialog, DescribeChild, reinterpret_cast<LPARAM>(&children));
      Note("the dialog has no file-name field; its controls: " + children);
      return false;
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
      Ask(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
      if (TextOf(edit) == name) {
        return true;
      }
      Sleep(kPollMilliseconds);
    }
    Note("the file-name field did not take the name");
    return false;
  }

  // The icon the box shows, waiting (within the time-out) for the control to be
  // painted: until then its pixels match no icon.
  BoxIcon ReadIcon(HWND box) {
    HWND control = nullptr;
    EnumChildWindows(box, FindIconControl, reinterpret_cast<LPARAM>(&control));
    if (control == nullptr || !IsWindowVisible(control) || Ask(control, STM_GETICON, 0, 0) <= 0) {
      return BoxIcon::None;
    }
    RECT area;
    GetClientRect(control, &area);
    MapWindowPoints(control, nullptr, reinterpret_cast<POINT*>(&area), 2);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    std::size_t closest = static_cast<std::size_t>(width) * height;
    const DWORD start = GetTickCount();
    do {
      const Pixels shown = ScreenPixels(area);
      if (!shown.empty()) {
        for (const StandardIcon& standard : kStandardIcons) {
          const Pixels drawn = IconPixels(standard.id, width, height, shown[0]);
          const std::size_t differing = DifferingPixels(shown, drawn);
          if (differing == 0) {
            return standard.icon;
          }
          if (standard.icon == BoxIcon::Warning) {
            closest = std::min(closest, differing);
          }
        }
      }
      Sleep(kPollMilliseconds);
    } while (GetTickCount() - start < timeout_ && IsWindowVisible(box));
    Note("the icon control (" + std::to_string(width) + "x" + std::to_string(height) +
         ") shows none of the standard icons; closest to the warning icon with " +
         std::to_string(closest) + " pixels differing");
    return BoxIcon::Unknown;
  }

  void ReadFileDialog(HWND dialog, SeenWindow* seen) {
    const HWND edit = FindFileNameEdit(dialog);
    seen->fileName = edit != nullptr ? TextOf(edit) : "";
    const HWND types = GetDlgItem(dialog, kFileTypeComboId);
    const LRESULT count = types != nullptr ? Ask(types, CB_GETCOUNT, 0, 0) : 0;
    for (LRESULT i = 0; i < count; ++i) {
      // In wide characters: wine hands an entry of another process's list to
      // SendMessageA unconverted, as UTF-16.
      WCHAR entry[256] = L"";
      DWORD_PTR length = 0;
      if (Ask(types, CB_GETLBTEXTLEN, i, 0) < 256 &&
          SendMessageTimeoutW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry),
                              SMTO_ABORTIFHUNG, kMessageMilliseconds, &length)) {
        char text[512] = "";
        WideCharToMultiByte(CP_ACP, 0, entry, -1, text, sizeof text, nullptr, nullptr);
        seen->fileTypes.push_back(text);
      }
    }
    const LRESULT selected = types != nullptr ? Ask(types, CB_GETCURSEL, 0, 0) : -1;
    if (selected >= 0 && selected < static_cast<LRESULT>(seen->fileTypes.size())) {
      seen->selectedFileType = seen->fileTypes[static_cast<std::size_t>(selected)];
    }
    seen->readOnlyBox = PresenceOf(GetDlgItem(dialog, kReadOnlyBoxId));
  }

  void Handle(HWND dialog, const std::vector<Answer>& answers, std::size_t* next) {
    SeenWindow seen;
    seen.caption = TextOf(dialog);
    const Survey survey = Look();
    seen.mainWindow = PresenceOf(survey.mainWindow);
    seen.ownedByMainWindow =
        survey.mainWindow != nullptr && GetWindow(dialog, GW_OWNER) == survey.mainWindow;
    const HWND textControl = GetDlgItem(dialog, kBoxTextId);
    seen.kind = textControl != nullptr ? WindowKind::Box : WindowKind::Dialog;
    std::string description;
    if (seen.kind == WindowKind::Box) {
      seen.text = TextOf(textControl);
      // Under a loaded emulator the first reads can come back empty (the message timed
      // out while the box was still being laid out); every box of the program has a text.
      for (int tries = 0; seen.text.empty() && tries < 40; ++tries) {
        Sleep(250);
        seen.caption = TextOf(dialog);
        seen.text = TextOf(textControl);
      }
      seen.buttons = ButtonsOf(dialog);
      seen.icon = ReadIcon(dialog);
      description = "box [" + seen.caption + "] [" + seen.text + "] " + seen.buttons + ", icon " +
                    BoxIconName(seen.icon);
    } else {
      ReadFileDialog(dialog, &seen);
      description = "dialog [" + seen.caption + "] name [" + seen.fileName + "] type [" +
                    seen.selectedFileType + "] of " + std::to_string(seen.fileTypes.size()) +
                    ", read-only box " + PresenceName(seen.readOnlyBox);
    }
    Note(description + ", main window " + PresenceName(seen.mainWindow) +
         (seen.ownedByMainWindow ? " and its owner" : " and not its owner"));
    seen.expected = *next < answers.size() && answers[*next].kind == seen.kind;
    result.seen.push_back(seen);

    if (!seen.expected) {
      // Not what the script wants: close it the way that ends the program soonest.
      const int id = seen.kind == WindowKind::Dialog ? IDCANCEL
                     : seen.buttons == "YesNo"       ? IDNO
                                                     : IDOK;
      Note("unexpected; pressing " + std::to_string(id));
      Press(dialog, id);
      return;
    }
    const Answer& answer = answers[*next];
    *next += 1;
    if (seen.kind == WindowKind::Dialog && answer.button == IDOK && !Type(dialog, answer.typed)) {
      Press(dialog, IDCANCEL);
      return;
    }
    Note("pressing " + std::to_string(answer.button) +
         (answer.typed.empty() ? "" : " after typing [" + answer.typed + "]"));
    Press(dialog, answer.button);
  }

  DriveResult result;

 private:
  DWORD processId_;
  DWORD timeout_;
  DWORD started_;
};

}  // namespace

const char* PresenceName(Presence presence) {
  switch (presence) {
    case Presence::Absent:
      return "absent";
    case Presence::Hidden:
      return "hidden";
    case Presence::Visible:
      return "visible";
  }
  return "?";
}

const char* BoxIconName(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None:
      return "none";
    case BoxIcon::Warning:
      return "warning";
    case BoxIcon::Error:
      return "error";
    case BoxIcon::Question:
      return "question";
    case BoxIcon::Information:
      return "information";
    case BoxIcon::Unknown:
      return "unknown";
  }
  return "?";
}

std::string DriveResult::Describe() const {
  std::string text;
  for (const std::string& line : log) {
    text += "  " + line + "\n";
  }
  return text;
}

DriveResult DriveProgram(const std::string& program, const std::string& folder,
                         const std::vector<Answer>& answers, int timeoutSeconds,
                         const StartOptions& options) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  if (options.useShowWindow) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(options.showWindow);
  }
  PROCESS_INFORMATION process = {};
  std::string commandLine = "\"" + program + "\"";
  if (!options.arguments.empty()) {
    commandLine += " " + options.arguments;
  }
  const bool created = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                                      nullptr, folder.c_str(), &startup, &process) != FALSE;
  const DWORD error = GetLastError();
  Driver driver(created ? process.dwProcessId : 0, timeoutSeconds);
  driver.Note("started " + commandLine + " in " + folder +
              (options.useShowWindow ? " with show command " + std::to_string(options.showWindow)
                                     : std::string()));
  if (!created) {
    driver.Note("CreateProcess failed, error " + std::to_string(error));
    return driver.result;
  }
  driver.result.started = true;
  std::size_t next = 0;
  // However the windows behave, the drive ends: one time-out per answer and two more.
  const DWORD deadline = static_cast<DWORD>(timeoutSeconds) * 1000 * (answers.size() + 2);
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < deadline) {
    const HWND dialog = driver.WaitForWindow(process.hProcess);
    if (dialog == nullptr) {
      break;
    }
    if (next == 0 && options.atFirstWindow) {
      driver.Note("the first window is up: what is to happen meanwhile");
      options.atFirstWindow();
    }
    driver.Handle(dialog, answers, &next);
  }
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) ==
      WAIT_OBJECT_0) {
    driver.result.exited = true;
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    driver.result.exitCode = code;
    driver.Note("exited with code " + std::to_string(code));
  } else {
    driver.Note("still running after the time-out: terminated");
    TerminateProcess(process.hProcess, 255);
    WaitForSingleObject(process.hProcess, 10000);
  }
  if (next < answers.size()) {
    driver.Note(std::to_string(answers.size() - next) + " answers were never asked for");
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return driver.result;
}
