// Runs a patcher under wine in a product folder where every source matches, answers its
// one box, and tells whether the run went as it should: exactly the final box
// "復元が終了しました" and exit code 0. What the folder holds afterwards is checked by
// the caller (tests/pe/wine/patcher_case). With TITLE, the patcher carries that product
// name, and its box must be captioned with it instead of the restorer's own.
//   drive_patcher PATCHER FOLDER [SECONDS [TITLE]]   (default 120 seconds)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/wine/gui_driver.h"

namespace {

constexpr int kTimeoutSeconds = 120;
// Written out as the user reads them, not taken from the program.
const char kOwnProductName[] = "Quillfern";
const char kLocalisation[] = "日本語化";
const char kFinished[] = "復元が終了しました";

}  // namespace

int main(int argc, char** argv) {
  // A time limit of its own for the runs over files of gigabytes (bench/wine-large).
  const int timeout = argc >= 4 ? std::atoi(argv[3]) : kTimeoutSeconds;
  if (argc < 3 || argc > 5 || timeout <= 0) {
    std::fprintf(stderr, "usage: drive_patcher PATCHER FOLDER [SECONDS [TITLE]]\n");
    return 64;
  }
  // The title arrives in the ANSI code page, 932 here: the caption's own encoding.
  const std::string finalCaption =
      std::string(argc == 5 ? argv[4] : kOwnProductName) + kLocalisation;
  const DriveResult result = DriveProgram(argv[1], argv[2], {{WindowKind::Box, IDOK, ""}}, timeout);
  std::printf("%s", result.Describe().c_str());
  const bool asExpected =
      result.started && result.exited && result.exitCode == 0 && result.seen.size() == 1 &&
      result.seen[0].kind == WindowKind::Box && result.seen[0].caption == finalCaption &&
      result.seen[0].text == kFinished && result.seen[0].buttons == "OK" && result.seen[0].expected;
  std::printf("drive_patcher: %s\n", asExpected ? "one box, the finished message, exit code 0"
                                                : "not the run of a restore that finished");
  return asExpected ? 0 : 1;
}
