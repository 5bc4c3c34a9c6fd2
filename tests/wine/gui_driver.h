// Drives a Windows program as a person would: starts it in a folder, waits for each
// of its dialog windows (message boxes and the open-file dialog), reads what they
// show, and answers them by pressing their buttons or typing a file name. Between
// windows it keeps an eye on the program's main window, which should never be seen.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class WindowKind { Box, Dialog };  // a message box, the open-file dialog

// Whether a window or a control is there, and whether it can be seen.
enum class Presence { Absent, Hidden, Visible };

// The picture in a box's icon control, recognised among the system's standard icons
// by its pixels on the screen. None: the box has no icon control that shows an icon;
// Unknown: it shows something that is none of the four.
enum class BoxIcon { None, Warning, Error, Question, Information, Unknown };

// One answer, in the order the windows are expected to appear.
struct Answer {
  WindowKind kind;
  int button;         // IDOK, IDYES, IDNO for a box; IDOK or IDCANCEL for the dialog
  std::string typed;  // the file name typed into the dialog before IDOK
};

// A window as the driver saw it, read before it was answered.
struct SeenWindow {
  WindowKind kind;
  std::string caption;  // the title bar: a box's caption, the dialog's title
  // A box: the text of its static control, its visible buttons from left to right
  // ("OK", "YesNo"; an unknown one as "#id"), and its icon.
  std::string text;
  std::string buttons;
  BoxIcon icon = BoxIcon::None;
  // The dialog: the file-name field as the dialog came up, the entries of the file-type
  // list and the one selected, and the read-only check box.
  std::string fileName;
  std::vector<std::string> fileTypes;
  std::string selectedFileType;
  Presence readOnlyBox = Presence::Absent;
  // The program's main window (class "upd", title "Update") while this window was up,
  // and whether it owns this window.
  Presence mainWindow = Presence::Absent;
  bool ownedByMainWindow = false;
  bool expected = false;  // false: it came when no answer of its kind was due
};

struct DriveResult {
  bool started = false;
  bool exited = false;  // false: killed after the time-out
  unsigned long exitCode = 0;
  std::vector<SeenWindow> seen;
  // The main window was visible at one of the looks the driver took while it waited
  // for a window, read one and waited for one to go.
  bool mainWindowShown = false;
  std::vector<std::string> log;  // everything the driver did, in order
  std::string Describe() const;
};

// How the program is started besides its folder.
struct StartOptions {
  std::string arguments;       // put after the quoted program name on the command line
  bool useShowWindow = false;  // STARTF_USESHOWWINDOW with `showWindow` (SW_...)
  int showWindow = 0;
  // Done once, when the program's first window has been read and before it is answered:
  // the program waits there meanwhile (another program started beside it, say).
  std::function<void()> atFirstWindow;
};

// Runs `program` with `folder` as its current folder. Each window gets the next answer;
// a window with no matching answer is noted and closed (No, or Cancel). The program
// has `timeoutSeconds` for each window to appear and for its end.
DriveResult DriveProgram(const std::string& program, const std::string& folder,
                         const std::vector<Answer>& answers, int timeoutSeconds,
                         const StartOptions& options = StartOptions());

const char* PresenceName(Presence presence);
const char* BoxIconName(BoxIcon icon);
