// Runs a patcher under wine in a product folder and tells whether the run went as it
// should. Where every source matches: exactly the final box "復元が終了しました" and exit
// code 0. With RIGHT_SOURCE, the folder holds a source of another version (its size and
// time right, its bytes not): first the box saying so, then the box asking for the file
// and the open-file dialog, where RIGHT_SOURCE is typed, then the final box and exit
// code 0. What the folder holds
// afterwards is checked by the caller (tests/pe/wine/patcher_case).
//   drive_patcher PATCHER FOLDER [RIGHT_SOURCE]
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/wine/gui_driver.h"

namespace {

constexpr int kTimeoutSeconds = 120;
// Written out as the user reads them, not taken from the program.
const char kFinalCaption[] = "Quillfern日本語化";
const char kFinished[] = "復元が終了しました";
const char kOtherVersion[] = "元ファイルのバージョンが違います";
const char kDialogTitle[] = "元ファイルを指定";

bool IsBox(const SeenWindow& seen, const char* text) {
  return seen.kind == WindowKind::Box && seen.text == text && seen.buttons == "OK" && seen.expected;
}

bool IsFinalBox(const SeenWindow& seen) {
  return IsBox(seen, kFinished) && seen.caption == kFinalCaption;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: drive_patcher PATCHER FOLDER [RIGHT_SOURCE]\n");
    return 64;
  }
  const bool otherVersion = argc == 4;
  std::vector<Answer> answers;
  if (otherVersion) {
    answers.push_back({WindowKind::Box, IDOK, ""});
    answers.push_back({WindowKind::Box, IDOK, ""});
    answers.push_back({WindowKind::Dialog, IDOK, argv[3]});
  }
  answers.push_back({WindowKind::Box, IDOK, ""});
  const DriveResult result = DriveProgram(argv[1], argv[2], answers, kTimeoutSeconds);
  std::printf("%s", result.Describe().c_str());
  bool asExpected = result.started && result.exited && result.exitCode == 0 &&
                    result.seen.size() == answers.size() && IsFinalBox(result.seen.back());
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
