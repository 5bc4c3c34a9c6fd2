// The things the engine asks of the person in front of the screen: a
// warning box with OK, a warning box with Yes and No, the file-open dialog
// that points at a source file, a line of text drawn into the main window, and how far
// the check of a large file has got.
//
// The shell installs one implementation at start (Win32 boxes, the console, or
// a test script). Nothing here includes a platform header: the engine sees the
// window only as an opaque handle.
#pragma once

#include <cstdint>

using WindowHandle = void*;

// Values of the Win32 message-box styles and answers, kept so that the scripted
// user interface of the tests and the console can report them as Windows would.
constexpr std::uint32_t kBoxOk = 0x00;
constexpr std::uint32_t kBoxYesNo = 0x04;
constexpr std::uint32_t kBoxIconWarning = 0x30;
constexpr int kAnswerNone = 0;  // the box could not be shown
constexpr int kAnswerOk = 1;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

constexpr std::uint32_t kDialogHideReadOnly = 0x4;
constexpr std::uint32_t kDialogRecordSize = 76;  // the 76-byte form of the open-file record
constexpr std::int32_t kDialogFileBufferSize = 260;
constexpr std::int32_t kDialogFileTitleSize = 512;

// The fields of the one open-file dialog record that the engine fills or reads;
// the Win32 shell copies them into a real OPENFILENAMEA.
struct SourceDialogRecord {
  std::uint32_t structSize;
  WindowHandle owner;
  const char* filter;  // pairs of NUL-terminated strings, closed by an empty one
  char* file;          // in: the pre-filled name; out: the chosen full path
  std::uint32_t maxFile;
  char* fileTitle;
  std::uint32_t maxFileTitle;
  const char* title;
  std::uint32_t flags;
};

// Each call gets `context`, the state of the implementation (the console's, a test
// script's), which the engine only passes on.
struct UserInterface {
  void* context;
  // Each box returns the answer (kAnswer*), or kAnswerNone when it could not be shown.
  int (*showWarningOk)(void* context, WindowHandle owner, const char* text, const char* caption);
  int (*askWarningYesNo)(void* context, WindowHandle owner, const char* text, const char* caption);
  // Nonzero when the user chose a file: its full path is then in dialog->file.
  int (*openSourceDialog)(void* context, SourceDialogRecord* dialog);
  void (*drawTextLine)(void* context, WindowHandle window, int x, int y, const char* text,
                       int length);
  // How far the check of a large file has got before anything changes (a run with a
  // checksum table reads every source first): `done` of `total` bytes of `name`; a null
  // name ends the check's display. Null: the shell shows none.
  void (*showCheckProgress)(void* context, WindowHandle window, const char* name, std::int64_t done,
                            std::int64_t total) = nullptr;
};

// Installs the implementation that the calls below forward to, for the whole process
// (there is one person in front of the screen). The table is copied.
void InstallUserInterface(const UserInterface& ui);

int ShowWarningOk(WindowHandle owner, const char* text, const char* caption);
int AskWarningYesNo(WindowHandle owner, const char* text, const char* caption);
int OpenSourceDialog(SourceDialogRecord* dialog);
void DrawTextLine(WindowHandle window, int x, int y, const char* text, int length);
void ShowCheckProgress(WindowHandle window, const char* name, std::int64_t done,
                       std::int64_t total);
void EndCheckProgress(WindowHandle window);
