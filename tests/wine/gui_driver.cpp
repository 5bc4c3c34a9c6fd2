#include "tests/wine/gui_driver.h"

#include <windows.h>

#include <cstddef>

namespace {

// The control ids of the common dialogs: the message box's text, the open-file
// dialog's file-name field (an edit, or a combo box with an edit inside).
constexpr int kBoxTextId = 0xFFFF;
constexpr int kFileNameEditId = 0x480;   // edt1
constexpr int kFileNameComboId = 0x47C;  // cmb13
constexpr DWORD kPollMilliseconds = 50;

struct Search {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindDialogOfProcess(HWND window, LPARAM parameter) {
  Search* search = reinterpret_cast<Search*>(parameter);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  char className[32] = "";
  GetClassNameA(window, className, sizeof className);
  if (processId == search->processId && IsWindowVisible(window) &&
      lstrcmpA(className, "#32770") == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

std::string TextOf(HWND window) {
  char text[4096] = "";
  // WM_GETTEXT through SendMessageTimeout: a hung program must not hang the driver.
  DWORD_PTR length = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 5000, &length);
  return std::string(text, text + (length < sizeof text ? length : 0));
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

class Driver {
 public:
  explicit Driver(int timeoutSeconds)
      : timeout_(static_cast<DWORD>(timeoutSeconds) * 1000), started_(GetTickCount()) {}

  void Note(const std::string& line) {
    char stamp[16];
    wsprintfA(stamp, "%5lu ms  ", GetTickCount() - started_);
    result.log.push_back(stamp + line);
  }

  // The next visible dialog window of the process, or null when the process ended
  // first or nothing came within the time-out.
  HWND WaitForWindow(HANDLE process, DWORD processId) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeout_) {
      Search search = {processId, nullptr};
      EnumWindows(FindDialogOfProcess, reinterpret_cast<LPARAM>(&search));
      if (search.found != nullptr) {
        return search.found;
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
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    if (WaitUntilGone(dialog, 5000)) {
      return true;
    }
    Note("BM_CLICK went unanswered; sending the command of button " + std::to_string(id));
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return WaitUntilGone(dialog, timeout_);
  }

  bool WaitUntilGone(HWND dialog, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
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
      DWORD_PTR ignored = 0;
      SendMessageTimeoutA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()),
                          SMTO_ABORTIFHUNG, 5000, &ignored);
      if (TextOf(edit) == name) {
        return true;
      }
      Sleep(kPollMilliseconds);
    }
    Note("the file-name field did not take the name");
    return false;
  }

  void Handle(HWND dialog, const std::vector<Answer>& answers, std::size_t* next) {
    SeenWindow seen;
    seen.caption = TextOf(dialog);
    const HWND textControl = GetDlgItem(dialog, kBoxTextId);
    seen.kind = textControl != nullptr ? WindowKind::Box : WindowKind::Dialog;
    if (seen.kind == WindowKind::Box) {
      seen.text = TextOf(textControl);
      const bool ok = GetDlgItem(dialog, IDOK) != nullptr;
      const bool yes = GetDlgItem(dialog, IDYES) != nullptr;
      const bool no = GetDlgItem(dialog, IDNO) != nullptr;
      seen.buttons = std::string(ok ? "OK" : "") + (yes ? "Yes" : "") + (no ? "No" : "");
    }
    seen.expected = *next < answers.size() && answers[*next].kind == seen.kind;
    Note(std::string(seen.kind == WindowKind::Box ? "box" : "dialog") + " [" + seen.caption +
         "] [" + seen.text + "] " + seen.buttons);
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
  DWORD timeout_;
  DWORD started_;
};

}  // namespace

std::string DriveResult::Describe() const {
  std::string text;
  for (const std::string& line : log) {
    text += "  " + line + "\n";
  }
  return text;
}

DriveResult DriveProgram(const std::string& program, const std::string& folder,
                         const std::vector<Answer>& answers, int timeoutSeconds) {
  Driver driver(timeoutSeconds);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string commandLine = "\"" + program + "\"";
  driver.Note("starting " + program + " in " + folder);
  if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &process)) {
    driver.Note("CreateProcess failed, error " + std::to_string(GetLastError()));
    return driver.result;
  }
  driver.result.started = true;
  std::size_t next = 0;
  // However the windows behave, the drive ends: one time-out per answer and two more.
  const DWORD deadline = static_cast<DWORD>(timeoutSeconds) * 1000 * (answers.size() + 2);
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < deadline) {
    const HWND dialog = driver.WaitForWindow(process.hProcess, process.dwProcessId);
    if (dialog == nullptr) {
      break;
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
