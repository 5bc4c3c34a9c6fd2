// scripts/wine-run with a stand-in for wine: the program's output and exit status come
// through, its standard input reaches it, and a program that hangs at its exit (its main
// thread gone, another thread left) is killed after the grace time and counted as failed
// instead of being waited for until a test's time limit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace {

// A ready prefix, and wine and wineserver stand-ins first on the PATH: "wine NAME" runs
// the case NAME.
void MakeStandIns(const TempFolder& root) {
  ASSERT_EQ(::mkdir(root.file("prefix").c_str(), 0755), 0);
  WriteFileWithTime(root.file("prefix/.upd-ready"), Bytes{}, 1100000000);
  ASSERT_EQ(::mkdir(root.file("bin").c_str(), 0755), 0);
  const std::string wine =
      "#!/bin/sh\n"
      "case \"$1\" in\n"
      "  status) echo written; echo also >&2; exit 3 ;;\n"
      "  input) exec cat ;;\n"
      "  exit-hang) exec " UPD_EXIT_HANG
      " ;;\n"
      "esac\n";
  WriteFileWithTime(root.file("bin/wine"), Bytes(wine.begin(), wine.end()), 1100000000);
  const std::string server = "#!/bin/sh\nexit 0\n";
  WriteFileWithTime(root.file("bin/wineserver"), Bytes(server.begin(), server.end()), 1100000000);
  ASSERT_EQ(::chmod(root.file("bin/wine").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(root.file("bin/wineserver").c_str(), 0755), 0);
}

CommandResult RunWine(const TempFolder& root, const std::string& name,
                      const std::string& input = "") {
  // Bounded here, so that a wine-run that waits for ever fails the test (status 124).
  return RunShellCommand("PATH=" + ShellQuote(root.file("bin")) +
                             ":\"$PATH\" UPD_WINE_EXIT_SECONDS=1 timeout 60 " +
                             ShellQuote(UPD_SOURCE_DIR "/scripts/wine-run") +
                             " --prefix=" + ShellQuote(root.file("prefix")) + " " + name,
                         root.path(), input);
}

struct WineRunCase {
  const char* name;  // the stand-in's case
  const char* input;
  int status;
  const char* out;
  const char* err;  // a part of what wine-run itself says; empty: nothing
};

// The program's output, input and status come through; a program hanging at its exit is
// killed and fails, with its output so far and wine-run's word on why.
TEST(WineRun, PassesOnTheProgramAndEndsOneHangingAtItsExit) {
  const WineRunCase cases[] = {
      {"status", "", 3, "written\nalso\n", ""},
      {"input", "typed\n", 0, "typed\n", ""},
      {"exit-hang", "", 125, "main thread ends\n", "did not (a wine process hanging at its exit)"},
  };
  TempFolder root;
  MakeStandIns(root);
  for (const WineRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult run = RunWine(root, c.name, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    if (*c.err == '\0') {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
  }
}

}  // namespace
