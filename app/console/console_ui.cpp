#include "app/console/console_ui.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "fileio/host_charset.h"

namespace {

// はい and いいえ in code page 932 (this file's literals are UTF-8).
const char kYesCp932[] = "\x82\xcd\x82\xa2";
const char kNoCp932[] = "\x82\xa2\x82\xa2\x82\xa6";

// One line of standard input; false at end of input.
bool ReadAnswerLine(std::string* line) {
  std::cout.flush();
  if (!std::getline(std::cin, *line)) {
    return false;
  }
  if (!line->empty() && line->back() == '\r') {
    line->pop_back();
  }
  return true;
}

void PrintBox(const char* text, const char* caption) {
  std::cout << "[" << ForDisplay(caption) << "]\n" << ForDisplay(text) << "\n";
}

int ShowOk(void*, WindowHandle, const char* text, const char* caption) {
  PrintBox(text, caption);
  std::cout.flush();
  return kAnswerOk;
}

std::string Lowered(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

int AskYesNo(void*, WindowHandle, const char* text, const char* caption) {
  PrintBox(text, caption);
  for (;;) {
    std::cout << "(y/n)? ";
    std::string line;
    if (!ReadAnswerLine(&line)) {
      std::cout << "\n";
      return kAnswerNone;  // no one to ask: as a box that could not be shown
    }
    const std::string answer = Lowered(line);
    // The box's own buttons say はい and いいえ: those answers count too, in code page
    // 932 once read from the terminal.
    std::string japanese;
    FromDisplay(line, &japanese);
    if (answer == "y" || answer == "yes" || japanese == kYesCp932) {
      return kAnswerYes;
    }
    if (answer == "n" || answer == "no" || japanese == kNoCp932) {
      return kAnswerNo;
    }
  }
}

int OpenDialog(void* context, SourceDialogRecord* dialog) {
  const auto* console = static_cast<const ConsoleUi*>(context);
  std::cout << "[" << ForDisplay(dialog->title != nullptr ? dialog->title : "") << "] "
            << ForDisplay(dialog->file) << "\n"
            << "path (empty to cancel): ";
  std::string line;
  if (!ReadAnswerLine(&line) || line.empty()) {
    std::cout << "\n";
    return 0;
  }
  // Paths reach the engine in code page 932, as every name of a package does; the file
  // layer spells them for the file system again.
  std::string path;
  if (!FromDisplay(line[0] == '/' ? line : console->typingFolder + "/" + line, &path)) {
    std::cout << "the path holds characters that code page 932 lacks\n";
    return 0;
  }
  if (path.size() + 1 > dialog->maxFile) {
    std::cout << "path too long\n";
    return 0;
  }
  std::memcpy(dialog->file, path.c_str(), path.size() + 1);
  return 1;
}

void Draw(void*, WindowHandle, int, int, const char* text, int length) {
  std::cout << ForDisplay(std::string(text, static_cast<std::size_t>(length)).c_str()) << "\n";
  std::cout.flush();
}

// The check of a large file on a terminal only: the transcript on standard output stays
// what the boxes said, and a log of standard error gets no carriage returns.
void Progress(void*, WindowHandle, const char* name, std::int64_t done, std::int64_t total) {
  static const bool terminal = ::isatty(STDERR_FILENO) == 1;
  if (!terminal) {
    return;
  }
  if (name == nullptr) {
    std::cerr << "\r\033[K";
  } else {
    const long long percent = total > 0 ? done * 100 / total : 100;
    std::cerr << "\rupd: checking " << ForDisplay(name) << "  " << percent << "%\033[K";
  }
  std::cerr.flush();
}

}  // namespace

bool FromDisplay(const std::string& text, std::string* cp932) {
  return ConvertCharset(text, HostCharset(), kCp932Charset, cp932);
}

std::string ForDisplay(const char* text) {
  std::string shown;
  return ConvertCharset(text, kCp932Charset, HostCharset(), &shown) ? shown : text;
}

void InstallConsoleUi(ConsoleUi* console) {
  InstallUserInterface({console, ShowOk, AskYesNo, OpenDialog, Draw, Progress});
}
