// tests/wine/with-drive: a letter left behind by a run that was killed (ctest's time
// limit sends no signal the script can trap) is taken back, a letter that is not the
// script's is never touched, and a retry does not get the letter the run before it had.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace {

// A prefix as wine-run leaves it: ready, with its drives in dosdevices.
void MakePrefix(const TempFolder& root) {
  ASSERT_EQ(::mkdir(root.file("prefix").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(root.file("prefix/dosdevices").c_str(), 0755), 0);
  WriteFileWithTime(root.file("prefix/.upd-ready"), Bytes{}, 1100000000);
}

// The drive letter that the command run under with-drive saw, or the run's errors.
std::string RunUnderDrive(const TempFolder& root) {
  const CommandResult run = RunShellCommand(ShellQuote(UPD_SOURCE_DIR "/tests/wine/with-drive") +
                                                " prefix " + "sh -c 'printf %s \"$UPD_E2E_DRIVE\"'",
                                            root.path());
  return run.status == 0 ? run.out : "status " + std::to_string(run.status) + ": " + run.err;
}

bool IsLink(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

TEST(WithDrive, TakesBackTheLetterOfAKilledRunAndKeepsOthers) {
  TempFolder root;
  MakePrefix(root);
  // Y: of a run whose process is gone (no process has id 0x7ffffff0 on Linux: pid_max is
  // at most 4194304), X: a drive the prefix has for itself.
  const std::string stale = root.file("upd-drive.2147483632.AbCdEf");
  ASSERT_EQ(::mkdir(stale.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(stale.c_str(), root.file("prefix/dosdevices/y:").c_str()), 0);
  ASSERT_EQ(::mkdir(root.file("own").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(root.file("own").c_str(), root.file("prefix/dosdevices/x:").c_str()), 0);

  EXPECT_EQ(RunUnderDrive(root), "Y:");
  EXPECT_FALSE(IsLink(root.file("prefix/dosdevices/y:"))) << "the run's own link stays";
  EXPECT_NE(::access(stale.c_str(), F_OK), 0) << "the killed run's folder stays";
  EXPECT_TRUE(IsLink(root.file("prefix/dosdevices/x:")));
}

TEST(WithDrive, TheNextRunTakesTheNextLetter) {
  TempFolder root;
  MakePrefix(root);
  EXPECT_EQ(RunUnderDrive(root), "Y:");
  EXPECT_EQ(RunUnderDrive(root), "X:");
  // A letter in use (a link to a folder that is there) is passed over, and nothing is
  // put into its folder.
  ASSERT_EQ(::mkdir(root.file("taken").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(root.file("taken").c_str(), root.file("prefix/dosdevices/w:").c_str()), 0);
  EXPECT_EQ(RunUnderDrive(root), "V:");
  EXPECT_EQ(RunShellCommand("ls -A taken", root.path()).out, "");
}

TEST(WithDrive, RefusesAPrefixNotYetMade) {
  TempFolder root;
  ASSERT_EQ(::mkdir(root.file("prefix").c_str(), 0755), 0);
  EXPECT_NE(RunUnderDrive(root).find("is not made yet"), std::string::npos);
}

}  // namespace
