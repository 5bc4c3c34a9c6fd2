// updpkg make and embed try the patcher before they report success: the old folder is
// restored in a copy with the packages the patcher carries and compared with the new one.
// make --undo also makes the patcher that takes the patch back off, tried the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/pe/pe_fixture.h"
#include "tests/support/package_builder.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace {

using Result = CommandResult;

constexpr std::int64_t kOldTime = 1100000000;
constexpr std::int64_t kNewTime = 1200000000;

bool Says(const Result& result, const std::string& text) {
  return result.out.find(text) != std::string::npos || result.err.find(text) != std::string::npos;
}

class PatchTrial : public ::testing::Test {
 protected:
  void SetUp() override {
    UPD_REQUIRE_PE_FIXTURES();
    WriteFileBytes(work.file("upd.exe"), LoadPeFixture("package_a.exe"));
    // A product with every kind of record: a file changed in place, one renamed (--map),
    // one new with a Japanese name, one whose bytes stay and whose time changes, one in a
    // new folder, and one the new version drops.
    const Bytes data = PatternBytes(30000, 1);
    Bytes changed = data;
    changed[20000] ^= 0x5A;
    Put(oldDir, "a.dat", data, kOldTime);
    Put(newDir, "a.dat", changed, kNewTime);
    Put(oldDir, "strings.dat", PatternBytes(8000, 2), kOldTime);
    Bytes translated = PatternBytes(8000, 2);
    translated[10] ^= 1;
    Put(newDir, "strings_ja.dat", translated, kNewTime);
    Put(newDir, u8"説明書.txt", PatternBytes(500, 3), kNewTime);
    Put(oldDir, "same.bin", PatternBytes(900, 4), kOldTime);
    Put(newDir, "same.bin", PatternBytes(900, 4), kNewTime);
    Put(newDir, "data/maps/m1.map", PatternBytes(700, 5), kNewTime);
    // A name whose double-byte character ends in the separator's byte (表 is 95 5C), in a
    // folder: the trial's copy must not split it there.
    Put(oldDir, u8"能力/表.dat", PatternBytes(400, 7), kOldTime);
    Put(newDir, u8"能力/表.dat", PatternBytes(400, 7), kOldTime);
    Put(oldDir, "gone.dll", PatternBytes(600, 6), kOldTime);
    // Folders are part of a release too: an empty one the new version adds, an empty one
    // it drops.
    std::filesystem::create_directory(newDir.file("fonts"));
    std::filesystem::create_directory(oldDir.file("olddocs"));
  }

  static void Put(const TempFolder& folder, const std::string& name, const Bytes& bytes,
                  std::int64_t time) {
    std::filesystem::create_directories(std::filesystem::path(folder.file(name)).parent_path());
    WriteFileWithTime(folder.file(name), bytes, time);
  }

  Result Updpkg(const std::string& arguments) {
    return RunShellCommand("LC_ALL=C.UTF-8 '" UPDPKG_BINARY "' " + arguments, work.path());
  }
  std::string Folders() const { return "'" + oldDir.path() + "' '" + newDir.path() + "'"; }

  TempFolder work;
  TempFolder oldDir;
  TempFolder newDir;
};

struct MakeCase {
  const char* name;
  const char* options;
  // The folders the versions do not share taken out first: data (with its file) and the
  // empty fonts from the new version, the empty olddocs from the old one.
  bool foldersShared;
  int status;
  std::vector<std::string> said;  // lines the report must hold
};

// Every kind of record, with the extended package and with the fixed one alone: the patch
// is tried, then its undo, folders compared as files are (the patch makes the new empty
// folder and drops the old one, its undo the other way round); what a package cannot do
// (retire a file without the extended package) is named and is no failure, and what would
// fail for the user (a file in a new folder, which the fixed package cannot make) fails the
// make and leaves no patcher.
TEST_F(PatchTrial, MakeTriesThePatcherAndItsUndo) {
  const MakeCase cases[] = {
      {"the default build",
       "",
       false,
       0,
       {"trial: tested: 6 files and 4 folders equal to the new version",
        "undo trial: tested: 5 files and 2 folders equal to the old version"}},
      {"files whose time alone changed left out",
       "--skip-time-only",
       false,
       0,
       {"trial: stays: same.bin (its old time: --skip-time-only)",
        "trial: tested: 5 files and 4 folders equal to the new version",
        "undo trial: tested: 5 files and 2 folders equal to the old version"}},
      {"the fixed package alone, with a new folder it cannot make",
       "--fixed-only --block 1",
       false,
       4,
       {"trial: differs: data\\maps\\m1.map: missing", "trial: differs: fonts\\: folder missing",
        "the trial failed: patch.exe removed"}},
      {"the fixed package alone",
       "--fixed-only --block 1",
       true,
       0,
       {"trial: stays: gone.dll (no record retires it)",
        "trial: tested: 5 files and 1 folder equal to the new version",
        u8"undo trial: stays: 説明書.txt (no record retires it)",
        "undo trial: tested: 5 files and 1 folder equal to the old version"}},
  };
  for (const MakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(work.file("patch.exe"));
    std::filesystem::remove(work.file("undo.exe"));
    if (c.foldersShared) {
      std::filesystem::remove_all(newDir.file("data"));
      std::filesystem::remove_all(newDir.file("fonts"));
      std::filesystem::remove_all(oldDir.file("olddocs"));
    }
    const Result result =
        Updpkg("make " + Folders() + " -o patch.exe --undo undo.exe --stub upd.exe " +
               "--map strings.dat=strings_ja.dat " + u8"--title '羊歯エディタ' " + c.options);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    for (const std::string& line : c.said) {
      EXPECT_TRUE(Says(result, line)) << line << "\n" << result.out;
    }
    // Nothing of the trial is left, and no patcher of a failed one.
    EXPECT_EQ(ListFolder(work.path()),
              c.status == 0 ? (std::vector<std::string>{"patch.exe", "undo.exe", "upd.exe"})
                            : std::vector<std::string>{"upd.exe"});
  }
  // The folders the trial started from are as they were.
  EXPECT_EQ(ReadFileBytes(oldDir.file("a.dat")), PatternBytes(30000, 1));
  EXPECT_EQ(FileModifiedTime(oldDir.file("a.dat")), kOldTime);
  EXPECT_EQ(ListFolder(oldDir.path()),
            (std::vector<std::string>{"a.dat", "gone.dll", "same.bin", "strings.dat", u8"能力"}));
  EXPECT_TRUE(std::filesystem::is_directory(newDir.file(u8"能力")));
}

// A package whose old folder changed after it was built: the trial finds the file that
// would not come out as the new version, names it, and the patcher goes (exit status 4).
// A record whose source the folder lacks is untried, and no failure.
TEST_F(PatchTrial, EmbedWithATrialRemovesAPatcherThatFails) {
  ASSERT_EQ(Updpkg("build " + Folders() + " -o patch.upk --map strings.dat=strings_ja.dat").status,
            0);
  Bytes other = ReadFileBytes(oldDir.file("a.dat"));
  other[5] ^= 0x01;
  WriteFileWithTime(oldDir.file("a.dat"), other, kOldTime);
  const Result failed = Updpkg("embed patch.upk -o patch.exe --stub upd.exe --trial " + Folders());
  EXPECT_EQ(failed.status, 4) << failed.out << failed.err;
  EXPECT_TRUE(Says(failed, "trial: differs: a.dat")) << failed.out;
  EXPECT_TRUE(Says(failed, "the trial failed: patch.exe removed")) << failed.err;
  EXPECT_FALSE(FileExists(work.file("patch.exe")));

  std::filesystem::remove(oldDir.file("a.dat"));
  const Result untried = Updpkg("embed patch.upk -o patch.exe --stub upd.exe --trial " + Folders());
  EXPECT_EQ(untried.status, 0) << untried.out << untried.err;
  EXPECT_TRUE(Says(untried, "trial: untried: a.dat (its source a.dat is not in the folder)"))
      << untried.out;
  EXPECT_TRUE(Says(untried, "trial: tested: 5 files and 4 folders equal to the new version"))
      << untried.out;
  EXPECT_TRUE(FileExists(work.file("patch.exe")));
}

// A file that no record reads, writes or retires is compared where it lies in the old
// folder, not copied: it must still match the new version in bytes, size and time (a
// package made elsewhere may leave out a file whose time alone changed), and a new file
// that no record makes is still missing. A new file that is the old one under a second
// name (a hard link) is equal.
TEST_F(PatchTrial, FilesNoRecordTouchesAreComparedWhereTheyLie) {
  const Bytes readme = PatternBytes(400, 8);
  Put(oldDir, "docs/readme.txt", readme, kOldTime);
  Put(newDir, "docs/readme.txt", readme, kOldTime);
  ASSERT_EQ(Updpkg("build " + Folders() + " -o patch.upk --map strings.dat=strings_ja.dat").status,
            0);
  Bytes otherBytes = readme;
  otherBytes[200] ^= 0x10;
  Bytes longer = readme;
  longer.push_back(0);
  const struct {
    const char* name;
    const char* file;  // in the new folder
    Bytes bytes;
    std::int64_t time;
    int status;
    const char* said;
  } cases[] = {
      {"other bytes", "docs/readme.txt", otherBytes, kOldTime, 4,
       "trial: differs: docs\\readme.txt: holds other bytes"},
      {"another size", "docs/readme.txt", longer, kOldTime, 4,
       "trial: differs: docs\\readme.txt: holds 400 bytes, not 401"},
      {"another time", "docs/readme.txt", readme, kNewTime, 0,
       "trial: stays: docs\\readme.txt (its old time: --skip-time-only)"},
      {"a new file no record makes", "docs/extra.txt", readme, kOldTime, 4,
       "trial: differs: docs\\extra.txt: missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put(newDir, c.file, c.bytes, c.time);
    const Result result =
        Updpkg("embed patch.upk -o patch.exe --stub upd.exe --trial " + Folders());
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_TRUE(Says(result, c.said)) << result.out;
    EXPECT_EQ(FileExists(work.file("patch.exe")), c.status == 0);
    std::filesystem::remove(newDir.file(c.file));
    Put(newDir, "docs/readme.txt", readme, kOldTime);
  }
  std::filesystem::remove(newDir.file("docs/readme.txt"));
  std::filesystem::create_hard_link(oldDir.file("docs/readme.txt"), newDir.file("docs/readme.txt"));
  const Result linked = Updpkg("embed patch.upk -o patch.exe --stub upd.exe --trial " + Folders());
  EXPECT_EQ(linked.status, 0) << linked.out << linked.err;
  EXPECT_TRUE(Says(linked, "trial: tested: 7 files and 5 folders equal to the new version"))
      << linked.out;
  // The file compared where it lies is as it was.
  EXPECT_EQ(ReadFileBytes(oldDir.file("docs/readme.txt")), readme);
  EXPECT_EQ(FileModifiedTime(oldDir.file("docs/readme.txt")), kOldTime);
}

TEST_F(PatchTrial, UsageErrors) {
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"make {} -o patch.exe --stub upd.exe --undo undo.exe --no-trial",
       "--undo is made from the trial's result"},
      {"make {} -o patch.exe --stub upd.exe --undo", "--undo needs a file name"},
      {"embed patch.upk -o patch.exe --trial only_one", "--trial needs OLD_DIR and NEW_DIR"},
  };
  for (const auto& c : cases) {
    std::string arguments = c.arguments;
    const std::size_t at = arguments.find("{}");
    if (at != std::string::npos) {
      arguments.replace(at, 2, Folders());
    }
    const Result result = Updpkg(arguments);
    EXPECT_EQ(result.status, 2) << arguments;
    EXPECT_TRUE(Says(result, c.message)) << result.err;
    EXPECT_FALSE(FileExists(work.file("patch.exe")));
  }
}

// Without the trial make writes the patcher and says nothing of one.
TEST_F(PatchTrial, NoTrialSkipsIt) {
  const Result result = Updpkg("make " + Folders() + " -o patch.exe --stub upd.exe --no-trial");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(Says(result, "trial"));
  EXPECT_TRUE(FileExists(work.file("patch.exe")));
}

// The console upd takes a patcher as it is: its package, table, extended package and
// title; --title names the product for a bare package.
TEST_F(PatchTrial, TheConsoleRestorerTakesAPatcherWithItsTitle) {
  ASSERT_EQ(Updpkg("make " + Folders() + " -o patch.exe --stub upd.exe --no-trial " +
                   "--map strings.dat=strings_ja.dat " + u8"--title '羊歯エディタ'")
                .status,
            0);
  ASSERT_EQ(Updpkg("build " + Folders() + " -o patch.upk --map strings.dat=strings_ja.dat").status,
            0);
  struct Case {
    const char* name;
    std::string arguments;
    int status;
    std::string printed;
  } const cases[] = {
      {"a patcher", "--package patch.exe", 0, u8"[羊歯エディタ日本語化]\n復元が終了しました\n"},
      {"a package with --title", u8"--package patch.upk --title 'ソフト'", 0,
       u8"[ソフト日本語化]\n復元が終了しました\n"},
      {"a title too long", "--package patch.upk --title '" + std::string(65, 'x') + "'", 64, ""},
      {"a program without a package", "--package upd.exe", 66, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder product;
    for (const char* name : {"a.dat", "strings.dat", "same.bin", "gone.dll"}) {
      WriteFileWithTime(product.file(name), ReadFileBytes(oldDir.file(name)),
                        FileModifiedTime(oldDir.file(name)));
    }
    const Result result = RunShellCommand(
        "LC_ALL=C.UTF-8 '" UPD_BINARY "' " + c.arguments + " --dir '" + product.path() + "'",
        work.path());
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    if (c.status == 0) {
      ASSERT_GE(result.out.size(), c.printed.size());
      EXPECT_EQ(result.out.substr(result.out.size() - c.printed.size()), c.printed);
      EXPECT_EQ(ReadFileBytes(product.file("strings_ja.dat")),
                ReadFileBytes(newDir.file("strings_ja.dat")));
      // Did the patch apply? With the table, verify tells.
      const Result verify = Updpkg("verify patch.exe '" + product.path() + "'");
      EXPECT_EQ(verify.status, 0) << verify.out;
      EXPECT_TRUE(Says(
          verify, "the patch is applied in " + product.path() + ": every record already restored"))
          << verify.out;
    } else {
      EXPECT_FALSE(FileExists(product.file("strings_ja.dat")));
    }
  }
}

}  // namespace
