// Runs a patcher under wine in a product folder and tells whether the run went as it
// should. Where every source matches: exactly the final box "復元が終了しました" and exit
// code 0. With --right-source, the folder holds a source of another version (its size and
// time right, its bytes not): first the box saying so, then the box asking for the file
// and the open-file dialog, where that path is typed, then the final box and exit code 0.
// With --title, the patcher carries that product name, and its final box must be
// captioned with it instead of the restorer's own. What the folder holds afterwards is
// checked by the caller (tests/pe/wine/patcher_case).
// With --answers, the windows are answered in that order (ok, yes, no for boxes; cancel,
// or file=PATH typed and opened, for the dialog), the last of them must be the final box with the
// text --final gives, and the program must end with the exit code --exit gives (default 0). A
// --final text that ends in "*" is the start of the final box's text. With --second, once the
// patcher's first window is up (the patcher waits there), that second patcher is started in
// the same folder: it must show one box, that another restore is at work, and end with
// exit code 1; then the first patcher's windows are answered.
//   drive_patcher PATCHER FOLDER [--seconds N] [--title TITLE] [--right-source PATH]
//                 [--answers ok,cancel,no,... --final TEXT [--exit N]] [--second PATCHER]
//   (default 120 seconds)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/wine/gui_driver.h"

namespace {

constexpr int kTimeoutSeconds = 120;
// Written out as the user reads them, not taken from the program.
const char kOwnProductName[] = "Quillfern";
const char kLocalisation[] = "日本語化";
const char kFinished[] = "復元が終了しました";
const char kOtherVersion[] = "元ファイルのバージョンが違います";
const char kDialogTitle[] = "元ファイルを指定";
const char kBusyCaption[] = "復元中";
const char kBusy[] = "別の復元が実行中です。終わってから実行してください。";

bool IsBox(const SeenWindow& seen, const char* text) {
  return seen.kind == WindowKind::Box && seen.text == text && seen.buttons == "OK" && seen.expected;
}

bool IsFinalBox(const SeenWindow& seen, const std::string& caption, const std::string& text) {
  return IsBox(seen, text.c_str()) && seen.caption == caption;
}

}  // namespace

// The final text as --final gives it: whole, or its start before a "*".
bool TextMatches(const std::string& text, const std::string& expected) {
  if (!expected.empty() && expected.back() == '*') {
    return text.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
  }
  return text == expected;
}

// The answers of --answers; false for a word it does not know.
bool ParseAnswers(const std::string& list, std::vector<Answer>* answers) {
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t comma = list.find(',', at);
    const std::string word = list.substr(at, comma == std::string::npos ? comma : comma - at);
    if (word == "ok") {
      answers->push_back({WindowKind::Box, IDOK, ""});
    } else if (word == "yes") {
      answers->push_back({WindowKind::Box, IDYES, ""});
    } else if (word == "no") {
      answers->push_back({WindowKind::Box, IDNO, ""});
    } else if (word == "cancel") {
      answers->push_back({WindowKind::Dialog, IDCANCEL, ""});
    } else if (word.compare(0, 5, "file=") == 0) {
      answers->push_back({WindowKind::Dialog, IDOK, word.substr(5)});
    } else {
      return false;
    }
    if (comma == std::string::npos) {
      break;
    }
    at = comma + 1;
  }
  return !answers->empty();
}

int main(int argc, char** argv) {
  const char* rightSource = nullptr;
  std::vector<Answer> scripted;
  const char* finalText = nullptr;
  unsigned long exitCode = 0;
  // The title arrives in the ANSI code page, 932 here: the caption's own encoding.
  std::string finalCaption = std::string(kOwnProductName) + kLocalisation;
  // An undo patcher's last box has texts of its own.
  std::string finished = kFinished;
  // A time limit of its own for the runs over files of gigabytes (bench/wine-large).
  int timeout = kTimeoutSeconds;
  const char* second = nullptr;
  bool usable = argc >= 3;
  for (int i = 3; usable && i < argc; i += 2) {
    const std::string option = argv[i];
    usable = i + 1 < argc;
    if (!usable) {
      break;
    }
    if (option == "--seconds") {
      timeout = std::atoi(argv[i + 1]);
      usable = timeout > 0;
    } else if (option == "--title") {
      finalCaption = std::string(argv[i + 1]) + kLocalisation;
    } else if (option == "--caption") {
      finalCaption = argv[i + 1];
    } else if (option == "--finished") {
      finished = argv[i + 1];
    } else if (option == "--right-source") {
      rightSource = argv[i + 1];
    } else if (option == "--answers") {
      usable = ParseAnswers(argv[i + 1], &scripted);
    } else if (option == "--final") {
      finalText = argv[i + 1];
    } else if (option == "--exit") {
      exitCode = std::strtoul(argv[i + 1], nullptr, 10);
    } else if (option == "--second") {
      second = argv[i + 1];
    } else {
      usable = false;
    }
  }
  usable = usable && (scripted.empty() == (finalText == nullptr));
  if (!usable) {
    std::fprintf(
        stderr,
        "usage: drive_patcher PATCHER FOLDER [--seconds N] [--title TITLE | --caption TEXT] "
        "[--finished TEXT] "
        "[--right-source PATH] [--answers LIST --final TEXT [--exit N]] "
        "[--second PATCHER]\n");
    return 64;
  }
  if (!scripted.empty()) {
    StartOptions options;
    bool secondAsExpected = second == nullptr;
    if (second != nullptr) {
      options.atFirstWindow = [&] {
        const DriveResult beside =
            DriveProgram(second, argv[2], {{WindowKind::Box, IDOK, ""}}, timeout);
        std::printf("the second patcher:\n%s", beside.Describe().c_str());
        secondAsExpected = beside.started && beside.exited && beside.exitCode == 1 &&
                           beside.seen.size() == 1 && IsBox(beside.seen[0], kBusy) &&
                           beside.seen[0].caption == kBusyCaption;
        std::printf("drive_patcher: the second patcher %s\n",
                    secondAsExpected ? "said another restore is at work, and ended with 1"
                                     : "did not end as a second start must");
      };
    }
    const DriveResult result = DriveProgram(argv[1], argv[2], scripted, timeout, options);
    std::printf("%s", result.Describe().c_str());
    bool allExpected = result.seen.size() == scripted.size();
    for (const SeenWindow& seen : result.seen) {
      allExpected = allExpected && seen.expected;
    }
    const bool asExpected = secondAsExpected && result.started && result.exited &&
                            result.exitCode == exitCode && allExpected &&
                            result.seen.back().kind == WindowKind::Box &&
                            TextMatches(result.seen.back().text, finalText) &&
                            result.seen.back().caption == finalCaption;
    std::printf("drive_patcher: %s\n", asExpected ? "the windows and the end as scripted"
                                                  : "not the run the script expects");
    return asExpected ? 0 : 1;
  }
  const bool otherVersion = rightSource != nullptr;
  std::vector<Answer> answers;
  if (otherVersion) {
    answers.push_back({WindowKind::Box, IDOK, ""});
    answers.push_back({WindowKind::Box, IDOK, ""});
    answers.push_back({WindowKind::Dialog, IDOK, rightSource});
  }
  answers.push_back({WindowKind::Box, IDOK, ""});
  const DriveResult result = DriveProgram(argv[1], argv[2], answers, timeout);
  std::printf("%s", result.Describe().c_str());
  bool asExpected = result.started && result.exited && result.exitCode == 0 &&
                    result.seen.size() == answers.size() &&
                    IsFinalBox(result.seen.back(), finalCaption, finished);
  if (asExpected && otherVersion) {
    asExpected = IsBox(result.seen[0], kOtherVersion) && result.seen[1].kind == WindowKind::Box &&
                 result.seen[1].expected && result.seen[2].kind == WindowKind::Dialog &&
                 result.seen[2].caption == kDialogTitle && result.seen[2].expected;
  }
  std::printf("drive_patcher: %s\n",
              asExpected ? (otherVersion ? "the other version refused, the right one picked, "
                                           "the finished message, exit code 0"
                                         : "one box, the finished message, exit code 0")
                         : "not the run of a restore that finished");
  return asExpected ? 0 : 1;
}
