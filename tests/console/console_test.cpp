// The console program as a person uses it: a package file, a folder, answers typed
// on standard input, and the exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "fileio/fileio.h"
#include "tests/support/extended_builder.h"
#include "tests/support/package_builder.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr std::int32_t kOldTime = 1000000000;
constexpr std::int32_t kNewTime = 1100000000;

using Result = CommandResult;

class ConsoleTest : public ::testing::Test {
 protected:
  // Runs upd with the given arguments (already quoted) and standard input.
  Result Upd(const std::string& arguments, const std::string& input) {
    return RunShellCommand("LC_ALL=C.UTF-8 '" UPD_BINARY "' " + arguments, work.path(), input);
  }

  std::string Package(const std::vector<TestRecord>& records) {
    WriteFileBytes(work.file("patch.upk"), EncodePackage(records));
    return "--package patch.upk --dir '" + product.path() + "'";
  }

  TempFolder work;     // where upd is started
  TempFolder product;  // the product folder
};

const Bytes kOld = PatternBytes(40000, 7);
const Bytes kNew = [] {
  Bytes bytes = kOld;
  bytes[33] ^= 0xFF;
  return bytes;
}();

TEST_F(ConsoleTest, FinishedRunPrintsTheLinesAndTheFinalBox) {
  WriteFileWithTime(product.file("a.dll"), kOld, kOldTime);
  const Result result = Upd(Package({BlockRecord("a.dll", kNew, kNewTime, "a.dll", kOld, kOldTime),
                                     BlockRecord("b.txt", {'b'}, kNewTime, "", {}, 0)}),
                            "");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, std::string(u8"a.dll を復元しました\nb.txt を復元しました\n"
                                    u8"[Quillfern日本語化]\n復元が終了しました\n"));
  EXPECT_EQ(ReadFileBytes(product.file("a.dll")), kNew);
  EXPECT_EQ(FileModifiedTime(product.file("b.txt")), kNewTime);
}

// The last box's caption: the product's name given with --title, or the whole caption given
// with --caption, which wins over the name; a caption a patcher could not carry is a usage
// error before anything is read or changed.
TEST_F(ConsoleTest, TheTitleAndTheCaptionNameTheLastBox) {
  struct Case {
    const char* options;
    int status;
    std::string caption;  // of the last box, when the run went ahead
  } const cases[] = {
      {"--title Kestrel", 0, u8"Kestrel日本語化"},
      {"--caption 'Kestrel 2 patch'", 0, "Kestrel 2 patch"},
      {"--title Kestrel --caption 'Kestrel 2 patch'", 0, "Kestrel 2 patch"},
      {"--caption 'a\tb'", 64, ""},
      {"--caption 0123456789012345678901234567890123456789012345678901234567890123456789"
       "012345678901234567890123456",
       64, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    WriteFileWithTime(product.file("a.dll"), kOld, kOldTime);
    const Result result = Upd(
        Package({BlockRecord("a.dll", kNew, kNewTime, "a.dll", kOld, kOldTime)}) + " " + c.options,
        "");
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.status == 0) {
      EXPECT_EQ(result.out, u8"a.dll を復元しました\n[" + c.caption + u8"]\n復元が終了しました\n");
      EXPECT_EQ(ReadFileBytes(product.file("a.dll")), kNew);
    } else {
      EXPECT_NE(result.err.find("--caption"), std::string::npos) << result.err;
      EXPECT_EQ(ReadFileBytes(product.file("a.dll")), kOld);
    }
  }
}

// A record for a device name is refused with the same box as upd.exe's, its bytes go
// nowhere, and the run ends with status 1 (a failed record), not as a success.
TEST_F(ConsoleTest, ADeviceNameIsRefusedAndTheRunEndsWithFailedRecords) {
  const Result result = Upd(Package({BlockRecord("aux.txt", {'a'}, kNewTime, "", {}, 0),
                                     BlockRecord("b.txt", {'b'}, kNewTime, "", {}, 0)}),
                            "y\n");
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out,
            std::string(u8"[データエラー！]\nQuillfernﾌｫﾙﾀﾞの外を指すファイル名です。\n"
                        u8"aux.txt\n[継続確認]\n処理を続けますか？\n(y/n)? "
                        u8"b.txt を復元しました\n[Quillfern日本語化]\n復元が終了しました\n"));
  EXPECT_EQ(ListFolder(product.path()), std::vector<std::string>{"b.txt"});
}

TEST_F(ConsoleTest, AnswersDecideTheExitStatus) {
  struct Case {
    const char* name;
    std::string input;
    int status;
    bool laterRecordRestored;
    const char* finalText;
  };
  // The first record's source is missing: the dialog is cancelled, then the prompt.
  const Case cases[] = {
      {"failed record answered yes", "\nyes\n", 1, true, u8"復元が終了しました"},
      {"asked again until an answer", "\nmaybe\nY\n", 1, true, u8"復元が終了しました"},
      {"interrupted", "\nn\n", 2, false, u8"復元が中断されました"},
      {"end of input goes on", "", 1, true, u8"復元が終了しました"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(product.file("later.txt"));
    const Result result =
        Upd(Package({BlockRecord("x.dll", kNew, kNewTime, "missing.dll", kOld, kOldTime),
                     BlockRecord("later.txt", {'l'}, kNewTime, "", {}, 0)}),
            c.input);
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.out;
    EXPECT_NE(result.out.find(u8"[継続確認]\n処理を続けますか？\n"), std::string::npos) << c.name;
    EXPECT_NE(result.out.find(std::string(u8"[Quillfern日本語化]\n") + c.finalText),
              std::string::npos)
        << c.name;
    EXPECT_EQ(FileExists(product.file("later.txt")), c.laterRecordRestored) << c.name;
  }
}

// With the table the run changes all or nothing, and its exit status says which end it
// came to: 0 every file restored, 1 nothing changed or files left out, 2 stopped by the
// user at the question after the first check.
TEST_F(ConsoleTest, WithTheTableTheExitStatusTellsTheThreeEnds) {
  struct Case {
    const char* name;
    bool sourceThere;
    bool laterWrittenOver;  // a folder stands where later.txt goes: its record fails
    std::string input;
    int status;
    bool laterRestored;
    const char* finalText;
  };
  const Case cases[] = {
      {"every source there", true, false, "", 0, true, u8"復元が終了しました\n"},
      {"a source not given, stopped", false, false, "\nn\n", 2, false,
       u8"復元できませんでした。ファイルは何も変更されていません。\n復元を中止しました。\n"},
      {"a source not given, the rest restored", false, false, "\ny\n", 1, true,
       u8"復元が終了しました。次のファイルは復元されていません。\nx.dll\n"},
      {"the last record fails: the first taken back", true, true, "", 1, false,
       u8"復元できませんでした。ファイルは何も変更されていません。\n原因のファイル: later.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // A source not given is one of another version, refused, and then not picked: the
    // folder is the product's all the same.
    Bytes otherVersion = kOld;
    otherVersion[10] ^= 0x01;
    WriteFileWithTime(folder.file("old.dll"), c.sourceThere ? kOld : otherVersion, kOldTime);
    if (c.laterWrittenOver) {
      std::filesystem::create_directory(folder.file("later.txt"));
    }
    const std::vector<TestRecord> records = {
        BlockRecord("x.dll", kNew, kNewTime, "old.dll", kOld, kOldTime),
        BlockRecord("later.txt", {'l'}, kNewTime, "", {}, 0)};
    const Bytes package = EncodePackage(records);
    WriteFileBytes(work.file("whole.upk"), package);
    WriteFileBytes(work.file("whole.upk.sum"),
                   EncodeChecksums(package, {{true, kOld, kNew}, {false, {}, {'l'}}}));
    const Result result = Upd("--package whole.upk --dir '" + folder.path() + "'", c.input);
    EXPECT_EQ(result.status, c.status) << result.out;
    const std::string ending = std::string(u8"[Quillfern日本語化]\n") + c.finalText;
    ASSERT_GE(result.out.size(), ending.size()) << result.out;
    EXPECT_EQ(result.out.substr(result.out.size() - ending.size()), ending) << result.out;
    EXPECT_EQ(result.out.find(u8"処理を続けますか？"), std::string::npos) << result.out;
    EXPECT_EQ(FileExists(folder.file("x.dll")), c.laterRestored && c.sourceThere);
    EXPECT_EQ(FileExists(folder.file("later.txt")) && !c.laterWrittenOver, c.laterRestored);
    EXPECT_EQ(FileExists(folder.file("old.dll")), !c.sourceThere || !c.laterRestored);
  }
}

// Another upd at work in the folder (here: this test's own claim on it): one message, the
// folder as it was, and a status of its own, so that a script can tell "try again later".
TEST_F(ConsoleTest, AFolderAnotherRunHoldsIsLeftAloneWithStatus75) {
  TempFolder folder;
  WriteFileWithTime(folder.file("old.dll"), kOld, kOldTime);
  const Bytes package =
      EncodePackage({BlockRecord("x.dll", kNew, kNewTime, "old.dll", kOld, kOldTime)});
  WriteFileBytes(work.file("claimed.upk"), package);
  WriteFileBytes(work.file("claimed.upk.sum"), EncodeChecksums(package, {{true, kOld, kNew}}));
  FolderClaim claim = kNoClaim;
  ASSERT_EQ(ClaimFolder((folder.path() + "/").c_str(), &claim), ClaimResult::Held);
  const Result busy = Upd("--package claimed.upk --dir '" + folder.path() + "'", "");
  ReleaseFolder(claim);
  EXPECT_EQ(busy.status, 75) << busy.out;
  EXPECT_EQ(busy.out, u8"[復元中]\n別の復元が実行中です。終わってから実行してください。\n");
  EXPECT_EQ(ListFolder(folder.path()), std::vector<std::string>{"old.dll"});
  const Result free = Upd("--package claimed.upk --dir '" + folder.path() + "'", "");
  EXPECT_EQ(free.status, 0) << free.out;
  EXPECT_EQ(ReadFileBytes(folder.file("x.dll")), kNew);
}

TEST_F(ConsoleTest, DialogTakesAPathRelativeToWhereUpdWasStarted) {
  std::filesystem::create_directory(work.file("saved"));
  WriteFileWithTime(work.file("saved/a.dll"), kOld, kOldTime);
  const Result result = Upd(
      Package({BlockRecord("a.dll", kNew, kNewTime, "a.dll", kOld, kOldTime)}), "saved/a.dll\n");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find(u8"[元ファイルを指定] a.dll\n"), std::string::npos) << result.out;
  // The accepted file moved the work to its folder.
  EXPECT_EQ(ReadFileBytes(work.file("saved/a.dll")), kNew);
  EXPECT_FALSE(FileExists(product.file("a.dll")));
}

TEST_F(ConsoleTest, BadPackagesAndArgumentsChangeNothing) {
  WriteFileWithTime(product.file("a.dll"), kOld, kOldTime);
  TestRecord broken = BlockRecord("a.dll", kNew, kNewTime, "a.dll", kOld, kOldTime);
  broken.ops.pop_back();  // the ops now end below the new size
  const std::string dir = " --dir '" + product.path() + "'";
  struct Case {
    const char* name;
    std::string arguments;
    int status;
    const char* message;
  };
  WriteFileBytes(work.file("broken.upk"), EncodePackage({broken}));
  WriteFileBytes(work.file("empty.upk"), {});
  const Case cases[] = {
      {"malformed package", "--package broken.upk" + dir, 66,
       "upd: broken.upk: record 0 (offset 0): the ops produce fewer bytes than the new size "
       "(at package offset "},
      {"missing package", "--package none.upk" + dir, 66, "cannot read the package file"},
      {"unknown option", "--fast", 64, "unexpected argument: --fast"},
      {"option without value", "--package", 64, "--package needs a value"},
      {"folder that does not exist", "--package empty.upk --dir nowhere", 64,
       "cannot enter the folder nowhere"},
  };
  for (const Case& c : cases) {
    const Result result = Upd(c.arguments, "");
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(ReadFileBytes(product.file("a.dll")), kOld) << c.name;
  }
}

// A product folder whose path the program cannot hold: told so, a status of its own,
// and nothing written, least of all at the root.
TEST_F(ConsoleTest, AFolderPathTooLongIsRefusedAndNothingIsWritten) {
  std::filesystem::path deep = product.path();
  while (deep.string().size() < 312) {
    deep /= std::string(30, 'd');
  }
  std::filesystem::create_directories(deep);
  WriteFileBytes(work.file("probe.upk"),
                 EncodePackage({BlockRecord("probe.txt", {'p'}, kNewTime, "", {}, 0)}));
  const bool rootHadProbe = std::filesystem::exists("/probe.txt");
  const Result result = Upd("--package probe.upk --dir '" + deep.string() + "'", "");
  EXPECT_EQ(result.status, 69) << result.err;
  EXPECT_NE(result.err.find("the product folder cannot be used"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, std::string(u8"[フォルダエラー！]\n現在のフォルダが取得できません。\n"
                                    u8"何も変更せずに終了します。\n"));
  EXPECT_TRUE(std::filesystem::is_empty(deep));
  EXPECT_EQ(std::filesystem::exists("/probe.txt"), rootHadProbe);
}

// The checksum table beside the package file: picked up by its name, or named with
// --sums. Another build of the source is refused in words and the right one restores; a
// second run asks nothing; a table of another package stops upd before anything.
TEST_F(ConsoleTest, TheChecksumTableBesideThePackageIsUsed) {
  Bytes otherBuild = kOld;
  otherBuild[500] ^= 0x11;
  const std::vector<TestRecord> records = {
      BlockRecord("a.dll", kNew, kNewTime, "a.dll", kOld, kOldTime)};
  const Bytes package = EncodePackage(records);
  WriteFileBytes(work.file("patch.upk"), package);
  WriteFileBytes(work.file("patch.upk.sum"), EncodeChecksums(package, {{true, kOld, kNew}}));
  const std::string dir = " --dir '" + product.path() + "'";

  WriteFileWithTime(product.file("a.dll"), otherBuild, kOldTime);
  TempFolder right;
  WriteFileWithTime(right.file("a.dll"), kOld, kOldTime);
  const Result first = Upd("--package patch.upk" + dir, right.file("a.dll") + "\n");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find(u8"[a.dll]\n元ファイルのバージョンが違います\n"), std::string::npos)
      << first.out;
  EXPECT_EQ(ReadFileBytes(right.file("a.dll")), kNew);
  EXPECT_EQ(ReadFileBytes(product.file("a.dll")), otherBuild);

  const Result second =
      Upd("--package patch.upk --sums patch.upk.sum --dir '" + right.path() + "'", "");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, std::string(u8"a.dll を復元しました\n[Quillfern日本語化]\n"
                                    u8"すべてのファイルはすでに復元されています。\n"));

  WriteFileBytes(work.file("cut.upk"), EncodePackage({records[0], records[0]}));
  WriteFileBytes(work.file("cut.upk.sum"), EncodeChecksums(package, {{true, kOld, kNew}}));
  struct Case {
    const char* name;
    std::string arguments;
    int status;
    const char* message;
  } const cases[] = {
      {"table of another package", "--package cut.upk" + dir, 66,
       "made for a package of another size"},
      {"named table missing", "--package patch.upk --sums none.sum" + dir, 66,
       "cannot read the checksum file none.sum"},
      {"table without package", "--sums patch.upk.sum" + dir, 64, "--sums goes with --package"},
  };
  for (const Case& c : cases) {
    const Result result = Upd(c.arguments, "");
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(ReadFileBytes(product.file("a.dll")), otherBuild) << c.name;
  }
}

// The extended package beside the package file, or named with --ext: its records run
// after the package's, a folder made and a file retired among them. A malformed one, or a
// table that does not cover it, stops upd before anything is touched.
TEST_F(ConsoleTest, TheExtendedPackageBesideThePackageIsUsed) {
  const Bytes text = PatternBytes(3000, 9);
  const Bytes retired = PatternBytes(500, 10);
  const std::vector<Piece> moved = {CopyPiece(20000, 20000), LiteralPiece({'x'}),
                                    CopyPiece(0, 20000)};
  const Bytes movedBytes = Assemble(kNew, moved);
  const Bytes package =
      EncodePackage({BlockRecord("a.dll", kNew, kNewTime, "a.dll", kOld, kOldTime)});
  const Bytes extended = EncodeExtended(
      {ExtendedRebuild("b.bin", kNewTime, "a.dll", kNew, kNewTime, moved), ExtendedFolder("data"),
       ExtendedRebuild("data\\n.txt", kNewTime, "", {}, 0, {LiteralPiece(text)}),
       ExtendedRetire("old.txt", retired, kOldTime)});
  WriteFileBytes(work.file("patch.upk"), package);
  WriteFileBytes(work.file("patch.upk.ext"), extended);
  WriteFileBytes(work.file("other.upk"), package);
  WriteFileBytes(work.file("named.ext"), extended);
  const std::string dir = " --dir '" + product.path() + "'";
  struct Run {
    const char* name;
    std::string arguments;
  } const runs[] = {{"beside", "--package patch.upk" + dir},
                    {"named", "--package other.upk --ext named.ext" + dir}};
  for (const Run& run : runs) {
    std::filesystem::remove_all(product.path());
    std::filesystem::create_directory(product.path());
    WriteFileWithTime(product.file("a.dll"), kOld, kOldTime);
    WriteFileWithTime(product.file("old.txt"), retired, kOldTime);
    const Result result = Upd(run.arguments, "");
    EXPECT_EQ(result.status, 0) << run.name << ": " << result.err;
    EXPECT_EQ(result.out, std::string(u8"a.dll を復元しました\nb.bin を復元しました\n"
                                      u8"data\\n.txt を復元しました\n"
                                      u8"[Quillfern日本語化]\n復元が終了しました\n"))
        << run.name;
    EXPECT_EQ(ListFolder(product.path()), (std::vector<std::string>{"b.bin", "data"})) << run.name;
    EXPECT_EQ(ReadFileBytes(product.file("b.bin")), movedBytes) << run.name;
    EXPECT_EQ(ReadFileBytes(product.file("data/n.txt")), text) << run.name;
  }

  Bytes cut = extended;
  cut.pop_back();
  WriteFileBytes(work.file("cut.upk"), package);
  WriteFileBytes(work.file("cut.upk.ext"), cut);
  WriteFileBytes(work.file("v1.upk"), package);
  WriteFileBytes(work.file("v1.upk.ext"), extended);
  WriteFileBytes(work.file("v1.upk.sum"), EncodeChecksums(package, {{true, kOld, kNew}}));
  struct Case {
    const char* name;
    std::string arguments;
    int status;
    const char* message;
  } const cases[] = {
      {"cut short", "--package cut.upk" + dir, 66,
       "upd: cut.upk.ext: it ends inside a record; not a well-formed extended package; "
       "nothing was changed"},
      {"named one missing", "--package patch.upk --ext none.ext" + dir, 66,
       "cannot read the extended package none.ext"},
      {"table that does not cover it", "--package v1.upk" + dir, 66,
       "does not cover the extended package"},
      {"without a package", "--ext named.ext" + dir, 64, "--ext goes with --package"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(product.path());
    std::filesystem::create_directory(product.path());
    WriteFileWithTime(product.file("a.dll"), kOld, kOldTime);
    const Result result = Upd(c.arguments, "");
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(ListFolder(product.path()), std::vector<std::string>{"a.dll"}) << c.name;
    EXPECT_EQ(ReadFileBytes(product.file("a.dll")), kOld) << c.name;
  }
  const Result help = Upd("--help", "");
  EXPECT_NE(help.out.find("upd --package FILE [--sums FILE] [--ext FILE] [--title NAME]"),
            std::string::npos);
}

// A Japanese name in the package is the file system's own name on the host; a rebuilt
// file keeps its source's permission bits, so a tool stays executable; the Yes/No
// question takes the box's own words, はい and いいえ.
// Without --package, upd restores the demo package it was built with, and the table
// the build made for it: a second run over the restored folder finds every file done.
TEST_F(ConsoleTest, TheBuiltInPackageCarriesItsTable) {
  const Result laid = RunShellCommand(
      "'" UPD_SOURCE_DIR "/resources/demo/lay-out' old '" + product.path() + "'", work.path(), "");
  ASSERT_EQ(laid.status, 0) << laid.err;
  const Result first = Upd("--dir '" + product.path() + "'", "");
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  // Nothing to answer: a question would meet the end of the input and fail the run.
  const Result second = Upd("--dir '" + product.path() + "'", "");
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(second.out.find(u8"指定"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find(u8"すべてのファイルはすでに復元されています。"), std::string::npos)
      << second.out;
}

TEST_F(ConsoleTest, JapaneseNamesExecutablesAndJapaneseAnswers) {
  const std::string tool = u8"ツール.sh";
  WriteFileWithTime(product.file(tool), kOld, kOldTime);
  ASSERT_EQ(::chmod(product.file(tool).c_str(), 0755), 0);
  // The package names are code page 932: ツール.sh.
  const std::string toolCp932 = "\x83\x63\x81\x5b\x83\x8b.sh";
  WriteFileBytes(work.file("patch.upk"),
                 EncodePackage({BlockRecord(toolCp932, kNew, kNewTime, toolCp932, kOld, kOldTime),
                                BlockRecord("b.dat", kNew, kNewTime, "b.dat", kOld, kOldTime)}));
  struct Case {
    const char* answer;
    int status;
  } const cases[] = {{u8"いいえ", 2}, {u8"はい", 1}};
  for (const Case& c : cases) {
    WriteFileWithTime(product.file(tool), kOld, kOldTime);
    ASSERT_EQ(::chmod(product.file(tool).c_str(), 0755), 0);
    // The dialog is cancelled with an empty line, then the continue question is answered.
    const Result result = Upd("--package patch.upk --dir '" + product.path() + "'",
                              std::string("\n") + c.answer + "\n");
    EXPECT_EQ(result.status, c.status) << c.answer << ": " << result.out;
    EXPECT_EQ(ReadFileBytes(product.file(tool)), kNew);
    struct stat info;
    ASSERT_EQ(::stat(product.file(tool).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u) << c.answer;
    EXPECT_EQ(ListFolder(product.path()), std::vector<std::string>{tool});
  }
}

TEST_F(ConsoleTest, HelpAndVersion) {
  const Result help = Upd("--help", "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: upd [--package FILE [--sums FILE]] [--dir DIR]"),
            std::string::npos);
  const Result version = Upd("--version", "");
  EXPECT_EQ(version.status, 0);
  // The version of the CMake project, which is written nowhere else.
  EXPECT_EQ(version.out, "upd " UPD_PROJECT_VERSION "\n");
}

}  // namespace
