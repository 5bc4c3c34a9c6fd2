// A build that refuses names lists every one of them, of every kind and in both folders,
// so that an author renames them all at once; its error, and the console's words, stay the
// first refusal's, and nothing is written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"
#include "tools/builder/package_build.h"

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

  // The walk is the first to refuse (the old folder holds only a pair of names, which the
  // walk takes); of the names it refuses, the error is the one it met first, as when the
  // walk stopped there, whichever the folder gave first.
  ASSERT_FALSE(report.refused.empty());
  const RefusedName& first = report.refused[0];
  EXPECT_TRUE(first.inNew);
  ASSERT_NE(first.kind, NameRefusal::WindowsTwin);
  if (first.kind == NameRefusal::NoPackageForm) {
    EXPECT_EQ(report.error, "the name " + options.newDir + "/" + first.name +
                                " has no form in code page 932, in which a package names its "
                                "files; rename it");
  } else {
    std::string host = first.name;
    std::replace(host.begin(), host.end(), '\\', '/');
    EXPECT_EQ(
        report.error.rfind(options.newDir + "/" + host + ": Windows cannot hold the name ", 0), 0u)
        << report.error;
    EXPECT_NE(report.error.find(first.rule + "; rename it in " + options.newDir), std::string::npos)
        << report.error;
  }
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
    if (first.name != other) {
      EXPECT_EQ(run.err.find(other), std::string::npos) << run.err;
    }
  }
  EXPECT_EQ(ListFolder(root.path()), (std::vector<std::string>{"new", "old"}));
}

// Without a name that stops the walk, the first pair Windows takes as one is the error, the
// old version's before the new's.
TEST(RefusedNames, TwinsComeFirstWhenTheWalkRefusesNone) {
  TempFolder root;
  Lay(root.file("old"), "Data\\a.txt", {1});
  Lay(root.file("old"), "DATA\\b.txt", {2});
  Lay(root.file("new"), "x.txt", {3});
  Lay(root.file("new"), "X.txt", {4});
  const BuildOptions options = OptionsIn(root);
  const BuildReport report = BuildPackage(options, BuildProgress{nullptr, nullptr, nullptr});
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.error, options.oldDir +
                              " has both DATA and Data, which Windows takes as one name (names "
                              "are compared without regard to case); rename one of them and "
                              "build again");
  ASSERT_EQ(report.refused.size(), 2u);
  EXPECT_FALSE(report.refused[0].inNew);
  EXPECT_EQ(report.refused[0].kind, NameRefusal::WindowsTwin);
  EXPECT_TRUE(report.refused[1].inNew);
  EXPECT_EQ(report.refused[1].name, "x.txt");
  EXPECT_EQ(report.refused[1].twin, "X.txt");
  EXPECT_EQ(ListFolder(root.path()), (std::vector<std::string>{"new", "old"}));
}

// A name Windows cannot hold is refused by the walk, by its name alone, wherever it lies
// and whether or not its file would need a record: Windows reaches no file by it (the
// device, or the name without its dot), so updpkg.exe could not even read its status, and
// both tools refuse it the same way. It comes before the pairs of names, and the walk of
// a folder goes on past it to list the others.
struct WalkRefusalCase {
  const char* label;
  std::vector<std::pair<const char*, const char*>> oldFiles;  // name, contents
  std::vector<std::pair<const char*, const char*>> newFiles;
  std::vector<bool> inNew;  // the folders the name is refused in, the old one first
  const char* listed;       // the refused name
  WindowsNameProblem problem;
};

const WalkRefusalCase kWalkRefusals[] = {
    {"a new file",
     {{"keep.txt", "k"}},
     {{"keep.txt", "k"}, {"aux.txt", "x"}},
     {true},
     "aux.txt",
     WindowsNameProblem::ReservedDevice},
    {"a file of both versions, unchanged",
     {{"trail.", "same"}},
     {{"trail.", "same"}},
     {false, true},
     "trail.",
     WindowsNameProblem::TrailingDotOrBlank},
    {"a file changed in place, of the same size",
     {{"con ", "abcd"}},
     {{"con ", "abce"}},
     {false, true},
     "con ",
     WindowsNameProblem::TrailingDotOrBlank},
    {"a file the new version drops",
     {{"nul.txt", "x"}},
     {},
     {false},
     "nul.txt",
     WindowsNameProblem::ReservedDevice},
    {"a folder, not entered",
     {{"keep.txt", "k"}},
     {{"keep.txt", "k"}, {"lpt1\\a.txt", "a"}, {"lpt1\\b.txt", "b"}},
     {true},
     "lpt1",
     WindowsNameProblem::ReservedDevice},
    {"a file in a folder",
     {{"sub\\keep.txt", "k"}},
     {{"sub\\keep.txt", "k"}, {"sub\\a|b.txt", "x"}},
     {true},
     "sub\\a|b.txt",
     WindowsNameProblem::ForbiddenCharacter},
};

void PrintTo(const WalkRefusalCase& c, std::ostream* out) {
  *out << c.label;
}

class WalkRefusals : public ::testing::TestWithParam<WalkRefusalCase> {};

TEST_P(WalkRefusals, TheWalkRefusesTheNameBeforeAnythingElse) {
  const WalkRefusalCase& c = GetParam();
  TempFolder root;
  for (const auto& [name, text] : c.oldFiles) {
    Lay(root.file("old"), name, Bytes(text, text + std::strlen(text)));
  }
  for (const auto& [name, text] : c.newFiles) {
    Lay(root.file("new"), name, Bytes(text, text + std::strlen(text)));
  }
  // A pair Windows takes as one, after the walks.
  Lay(root.file("new"), "pair.txt", {1});
  Lay(root.file("new"), "PAIR.txt", {2});
  const BuildOptions options = OptionsIn(root);
  const BuildReport report = BuildPackage(options, BuildProgress{nullptr, nullptr, nullptr});
  EXPECT_FALSE(report.ok);
  ASSERT_EQ(report.refused.size(), c.inNew.size() + 1);
  for (std::size_t i = 0; i < c.inNew.size(); ++i) {
    const RefusedName& refused = report.refused[i];
    EXPECT_EQ(refused.inNew, c.inNew[i]);
    EXPECT_EQ(refused.name, c.listed);
    EXPECT_EQ(refused.kind, NameRefusal::WindowsCannotHold);
    EXPECT_EQ(refused.problem, c.problem);
    EXPECT_EQ(refused.rule, DescribeWindowsNameProblem(c.problem));
  }
  EXPECT_EQ(report.refused.back().kind, NameRefusal::WindowsTwin);
  const std::string folder = c.inNew[0] ? options.newDir : options.oldDir;
  std::string host = c.listed;
  std::replace(host.begin(), host.end(), '\\', '/');
  const std::size_t slash = host.rfind('/');
  const std::string leaf = slash == std::string::npos ? host : host.substr(slash + 1);
  EXPECT_EQ(report.error, folder + "/" + host + ": Windows cannot hold the name " + leaf + ", " +
                              DescribeWindowsNameProblem(c.problem) + "; rename it in " + folder +
                              " and build again");
  EXPECT_TRUE(report.records.empty());
  EXPECT_EQ(ListFolder(root.path()), (std::vector<std::string>{"new", "old"}));
}

INSTANTIATE_TEST_SUITE_P(Places, WalkRefusals, ::testing::ValuesIn(kWalkRefusals));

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
