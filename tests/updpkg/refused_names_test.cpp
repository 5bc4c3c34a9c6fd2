// A build that refuses names lists every one of them, of every kind and in both folders,
// so that an author renames them all at once; its error, and the console's words, stay the
// first refusal's, and nothing is written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"
#include "tools/updpkg/package_build.h"

namespace {

struct RefusedCase {
  const char* label;
  bool inNew;
  bool utf8;                      // `laid` as the host spells it: names with no package form
  std::vector<const char*> laid;  // else package names (code page 932)
  const char* listed;             // the name the report gives
  NameRefusal kind;
  WindowsNameProblem problem;
  const char* twin;  // WindowsTwin: the other name
};

const RefusedCase kRefused[] = {
    {"a device name",
     true,
     false,
     {"con.txt"},
     "con.txt",
     NameRefusal::WindowsCannotHold,
     WindowsNameProblem::ReservedDevice,
     ""},
    {"a colon",
     true,
     false,
     {"a:b.txt"},
     "a:b.txt",
     NameRefusal::WindowsCannotHold,
     WindowsNameProblem::ForbiddenCharacter,
     ""},
    {"a trailing dot in a folder",
     true,
     false,
     {"sub\\trail."},
     "sub\\trail.",
     NameRefusal::WindowsCannotHold,
     WindowsNameProblem::TrailingDotOrBlank,
     ""},
    {"names differing in case",
     true,
     false,
     {"readme.txt", "README.txt"},
     "readme.txt",
     NameRefusal::WindowsTwin,
     WindowsNameProblem::None,
     "README.txt"},
    {"full-width names differing in case",
     true,
     false,
     {"ａｂｃ.txt", "ＡＢＣ.txt"},
     "ａｂｃ.txt",
     NameRefusal::WindowsTwin,
     WindowsNameProblem::None,
     "ＡＢＣ.txt"},
    {"folders differing in case, in the old version",
     false,
     false,
     {"Data\\a.txt", "DATA\\b.txt"},
     "Data",
     NameRefusal::WindowsTwin,
     WindowsNameProblem::None,
     "DATA"},
    {"Hangul",
     true,
     true,
     {u8"한국어.txt"},
     u8"한국어.txt",
     NameRefusal::NoPackageForm,
     WindowsNameProblem::None,
     ""},
    // What a folder of such a name holds has no package name either: the folder is told.
    {"a Hangul folder",
     true,
     true,
     {u8"한글\\a.txt"},
     u8"한글",
     NameRefusal::NoPackageForm,
     WindowsNameProblem::None,
     ""},
};

// A file under `name` ('\' between folders): a package name, or, with `utf8`, already the
// host's spelling.
void Lay(const std::string& folder, const std::string& name, const Bytes& bytes,
         bool utf8 = false) {
  std::string host = utf8 ? name : OnDisk(name);
  for (char& c : host) {
    c = c == '\\' ? '/' : c;
  }
  const std::string path = folder + "/" + host;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFileWithTime(path, bytes, 1000000000);
}

// A build of root/old to root/new into root/p.upk.
BuildOptions OptionsIn(const TempFolder& root) {
  BuildOptions options;
  options.oldDir = root.file("old");
  options.newDir = root.file("new");
  options.output = root.file("p.upk");
  return options;
}

const RefusedName* Find(const BuildReport& report, const RefusedCase& c) {
  for (const RefusedName& refused : report.refused) {
    if (refused.name == c.listed && refused.inNew == c.inNew) {
      return &refused;
    }
  }
  return nullptr;
}

TEST(RefusedNames, EveryRefusedNameIsListedAndTheErrorIsTheFirst) {
  TempFolder root;
  Lay(root.file("old"), "keep.txt", {1, 2, 3});
  Lay(root.file("new"), "keep.txt", {1, 2, 3, 4});
  // Bytes of their own, so that no new file is taken for an old one that moved.
  std::uint32_t seed = 10;
  for (const RefusedCase& c : kRefused) {
    for (const char* name : c.laid) {
      Lay(root.file(c.inNew ? "new" : "old"), name, PatternBytes(50 + seed, seed), c.utf8);
      ++seed;
    }
  }
  const BuildOptions options = OptionsIn(root);
  const BuildReport report = BuildPackage(options, BuildProgress{nullptr, nullptr, nullptr});
  EXPECT_FALSE(report.ok);

  for (const RefusedCase& c : kRefused) {
    SCOPED_TRACE(c.label);
    const RefusedName* refused = Find(report, c);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->kind, c.kind);
    EXPECT_EQ(refused->problem, c.problem);
    EXPECT_EQ(refused->twin, c.twin);
    if (c.kind == NameRefusal::WindowsCannotHold) {
      EXPECT_EQ(refused->rule, DescribeWindowsNameProblem(c.problem));
    }
  }
  EXPECT_EQ(report.refused.size(), std::size(kRefused));

  // The walk is the first to refuse; of the two names it refuses, the error is the one it met
  // first, as when the walk stopped there.
  ASSERT_FALSE(report.refused.empty());
  EXPECT_EQ(report.refused[0].kind, NameRefusal::NoPackageForm);
  EXPECT_EQ(report.error, "the name " + options.newDir + "/" + report.refused[0].name +
                              " has no form in code page 932, in which a package names its "
                              "files; rename it");
  EXPECT_TRUE(report.records.empty());
  EXPECT_TRUE(report.extended.empty());
  EXPECT_EQ(ListFolder(root.path()), (std::vector<std::string>{"new", "old"}));

  // The console tells the first refusal alone, as it always has.
  const CommandResult run =
      RunShellCommand(ShellQuote(UPDPKG_PROGRAM) + " build " + ShellQuote(options.oldDir) + " " +
                      ShellQuote(options.newDir) + " -o " + ShellQuote(options.output));
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find(report.error), std::string::npos) << run.err;
  for (const char* other : {"con.txt", "a:b.txt", "README.txt", "DATA"}) {
    EXPECT_EQ(run.err.find(other), std::string::npos) << run.err;
  }
  EXPECT_EQ(ListFolder(root.path()), (std::vector<std::string>{"new", "old"}));
}

// Without a name that stops the walk, the first pair Windows takes as one is the error, the
// old version's before the new's, and the names Windows cannot hold still follow it.
TEST(RefusedNames, TwinsComeFirstWhenTheWalkRefusesNone) {
  TempFolder root;
  Lay(root.file("old"), "Data\\a.txt", {1});
  Lay(root.file("old"), "DATA\\b.txt", {2});
  Lay(root.file("new"), "x.txt", {3});
  Lay(root.file("new"), "X.txt", {4});
  Lay(root.file("new"), "aux.txt", {5});
  const BuildOptions options = OptionsIn(root);
  const BuildReport report = BuildPackage(options, BuildProgress{nullptr, nullptr, nullptr});
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.error, options.oldDir +
                              " has both DATA and Data, which Windows takes as one name (names "
                              "are compared without regard to case); rename one of them and "
                              "build again");
  ASSERT_EQ(report.refused.size(), 3u);
  EXPECT_FALSE(report.refused[0].inNew);
  EXPECT_EQ(report.refused[0].kind, NameRefusal::WindowsTwin);
  EXPECT_TRUE(report.refused[1].inNew);
  EXPECT_EQ(report.refused[1].name, "x.txt");
  EXPECT_EQ(report.refused[1].twin, "X.txt");
  EXPECT_EQ(report.refused[2].name, "aux.txt");
  EXPECT_EQ(report.refused[2].kind, NameRefusal::WindowsCannotHold);
  EXPECT_EQ(ListFolder(root.path()), (std::vector<std::string>{"new", "old"}));
}

// A walk of the old folder that refuses a name stopped the build there: the new folder is
// walked now only for the names it would refuse, and whatever else the walks would tell
// (a link to a folder skipped) stays untold, as before.
TEST(RefusedNames, PastTheFirstRefusalNothingMoreIsTold) {
  TempFolder root;
  Lay(root.file("old"), u8"한국어.txt", {1}, true);
  Lay(root.file("old"), u8"한글.txt", {2}, true);
  Lay(root.file("new"), "nul.txt", {3});
  Lay(root.file("new"), "sub\\a.txt", {4});
  ASSERT_EQ(::symlink("sub", root.file("new/link").c_str()), 0);
  const BuildOptions options = OptionsIn(root);
  const BuildReport report = BuildPackage(options, BuildProgress{nullptr, nullptr, nullptr});
  EXPECT_FALSE(report.ok);
  ASSERT_EQ(report.refused.size(), 3u);
  EXPECT_EQ(report.error, "the name " + options.oldDir + "/" + report.refused[0].name +
                              " has no form in code page 932, in which a package names its "
                              "files; rename it");
  EXPECT_FALSE(report.refused[1].inNew);
  EXPECT_EQ(report.refused[1].kind, NameRefusal::NoPackageForm);
  EXPECT_TRUE(report.refused[2].inNew);
  EXPECT_EQ(report.refused[2].name, "nul.txt");
  EXPECT_TRUE(report.warnings.empty()) << report.warnings[0];
}

}  // namespace
