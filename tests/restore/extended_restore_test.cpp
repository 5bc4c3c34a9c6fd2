// The extended package through the real run, on real folders: files whose data moved
// rebuilt from copies anywhere in their source, adds and literals; new files; chains
// through fixed and extended records; folders made; files retired. Each case gives the
// folder before, the answers, and the folder, boxes and lines after.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "tests/restore/restore_fixture.h"
#include "tests/support/extended_builder.h"

namespace {

// ---- the files ------------------------------------------------------------------------

const Bytes kOldExe = PatternBytes(200000, 31);

// Differences that are nearly all zero, as a file whose code moved and changed a little
// gives them.
Bytes Differences(std::size_t size) {
  Bytes bytes(size, 0);
  bytes[3] = 1;
  bytes[size / 2] = 0x80;
  bytes[size - 1] = 0xFF;
  return bytes;
}

// A new version whose data moved: a block inserted before everything, the second half
// before the first, short copies (through the window), long ones (inside the kernel),
// adds longer than one run, and literals between them.
const std::vector<Piece> kMoved = {
    LiteralPiece(PatternBytes(3000, 32)),
    CopyPiece(100000, 100000),
    CopyPiece(0, 1000),
    AddPiece(50000, Differences(20000)),
    CopyPiece(1000, 40000),
    LiteralPiece({1, 2, 3, 4, 5, 6, 7}),
    AddPiece(120000, Differences(70000)),
    CopyPiece(199990, 10),
};
const Bytes kNewExe = Assemble(kOldExe, kMoved);

// A new file of literals only, longer than one literal run.
const Bytes kNewText = PatternBytes(70000, 33);
const std::vector<Piece> kText = {LiteralPiece(kNewText)};

const Bytes kRetired = PatternBytes(5000, 34);
const Bytes kAfter = PatternBytes(600, 35);

// ---- the folder as a tree ---------------------------------------------------------------

struct Node {
  Bytes bytes;
  std::int64_t time;  // files only; -1 for a folder
  bool operator==(const Node& other) const { return bytes == other.bytes && time == other.time; }
};
using Tree = std::map<std::string, Node>;

// Every file and folder under `root`, by its path from there with '/' between folders;
// a folder's path ends in '/'.
Tree TreeOf(const std::string& root) {
  Tree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = std::filesystem::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      tree[name + "/"] = {{}, -1};
    } else {
      const std::string path = entry.path().string();
      tree[name] = {ReadFileBytes(path), FileModifiedTime(path)};
    }
  }
  return tree;
}

std::string Describe(const Tree& tree) {
  std::string text;
  for (const auto& [name, node] : tree) {
    text += name + " (" + std::to_string(node.bytes.size()) + " bytes, time " +
            std::to_string(node.time) + ")\n";
  }
  return text;
}

// A name of the tree as this platform spells a path.
std::string Native(std::string name) {
  for (char& c : name) {
    if (c == '/') {
      c = kFolderSeparator;
    }
  }
  return name;
}

// ---- the cases ----------------------------------------------------------------------------

struct Laid {
  std::string name;  // '/' between folders; ending in '/': a folder
  Bytes bytes;
  std::int32_t time;
  bool readOnly;
};

struct ExtendedCase {
  const char* name;
  std::vector<Laid> before;
  std::vector<TestRecord> fixed;
  std::vector<ExtendedTestRecord> extended;
  std::vector<std::string> dialogChoices;  // names in the folder ('/'); "" cancels
  std::deque<int> yesNo;                   // answers; Yes when none are left
  // The boxes before the final one, "caption|text"; "{dir}" stands for the folder.
  std::vector<std::string> boxes;
  std::vector<std::string> lines;
  Tree after;
  std::int32_t attempted;
  std::int32_t failed;
  bool interrupted;
  bool inOneBlock = false;  // the extended records joined into one block
};

void PrintTo(const ExtendedCase& c, std::ostream* out) {
  *out << c.name;
}

Laid File(const std::string& name, const Bytes& bytes, std::int32_t time = kOldTime) {
  return {name, bytes, time, false};
}
Laid Folder(const std::string& name) {
  return {name + "/", {}, 0, false};
}

std::string Continue() {
  return ContinueBox();
}
std::string Line(const std::string& name) {
  return RestoredLine(name);
}

const std::string kSpecifyExe = "a.exe|Quillfernﾌｫﾙﾀﾞのa.exeﾌｧｲﾙを指定してください。";

std::vector<ExtendedCase> Cases() {
  const Bytes x = PatternBytes(9000, 36);
  // x.txt, made by a fixed record, then turned into y.dat and y.dat into z.dat: each
  // record takes the one before it as its source, with the time it gave its target.
  const std::vector<Piece> toY = {CopyPiece(4500, 4500), LiteralPiece({'y'}), CopyPiece(0, 4500)};
  const Bytes y = Assemble(x, toY);
  const std::vector<Piece> toZ = {AddPiece(0, Differences(y.size()))};
  const Bytes z = Assemble(y, toZ);
  return {
      {"MovedDataInPlace",
       {File("a.exe", kOldExe)},
       {},
       {ExtendedRebuild("a.exe", kNewTime, "a.exe", kOldExe, kOldTime, kMoved)},
       {},
       {},
       {},
       {Line("a.exe")},
       {{"a.exe", {kNewExe, kNewTime}}},
       1,
       0,
       false},
      {"MovedDataUnderANewNameConsumesTheSource",
       {File("a.exe", kOldExe), File("keep.txt", kAfter)},
       {},
       {ExtendedRebuild("b.exe", kNewTime, "a.exe", kOldExe, kOldTime, kMoved)},
       {},
       {},
       {},
       {Line("b.exe")},
       {{"b.exe", {kNewExe, kNewTime}}, {"keep.txt", {kAfter, kOldTime}}},
       1,
       0,
       false},
      {"NewFileFromLiteralsAlone",
       {},
       {},
       {ExtendedRebuild("c.txt", kNewTime, "", {}, 0, kText)},
       {},
       {},
       {},
       {Line("c.txt")},
       {{"c.txt", {kNewText, kNewTime}}},
       1,
       0,
       false},
      {"ChainThroughAFixedRecordAndTwoExtendedOnes",
       {},
       {Create("x.txt", x)},
       {ExtendedRebuild("y.dat", kNewTime, "x.txt", x, kNewTime, toY),
        ExtendedRebuild("z.dat", kNewTime, "y.dat", y, kNewTime, toZ)},
       {},
       {},
       {},
       {Line("x.txt"), Line("y.dat"), Line("z.dat")},
       {{"z.dat", {z, kNewTime}}},
       3,
       0,
       false},
      {"FolderWithItsParentsThenAFileInIt",
       {},
       {},
       {ExtendedFolder("data\\sub"),
        ExtendedRebuild("data\\sub\\f.txt", kNewTime, "", {}, 0, kText)},
       {},
       {},
       {},
       {Line("data\\sub\\f.txt")},
       {{"data/", {{}, -1}}, {"data/sub/", {{}, -1}}, {"data/sub/f.txt", {kNewText, kNewTime}}},
       2,
       0,
       false},
      {"FolderAlreadyThereCountsAsMade",
       {Folder("data"), File("data/kept.txt", kAfter)},
       {},
       {ExtendedFolder("data")},
       {},
       {},
       {},
       {},
       {{"data/", {{}, -1}}, {"data/kept.txt", {kAfter, kOldTime}}},
       1,
       0,
       false},
      {"FileAtTheFolderNameFailsTheRecordAndTheRunGoesOn",
       {File("data", kRetired)},
       {},
       {ExtendedFolder("data"),
        ExtendedRebuild("after.txt", kNewTime, "", {}, 0, {LiteralPiece(kAfter)})},
       {},
       {},
       {"フォルダエラー！|フォルダが作成できません。\n{dir}data", Continue()},
       {Line("after.txt")},
       {{"data", {kRetired, kOldTime}}, {"after.txt", {kAfter, kNewTime}}},
       2,
       1,
       false},
      {"RetiredFileGoesReadOnlyOrNot",
       {File("old.dll", kRetired),
        Folder("data"),
        {"data/old.dll", kRetired, kOldTime, true},
        File("keep.txt", kAfter)},
       {},
       {ExtendedRetire("old.dll", kRetired, kOldTime),
        ExtendedRetire("data\\old.dll", kRetired, kOldTime)},
       {},
       {},
       {},
       {},
       {{"data/", {{}, -1}}, {"keep.txt", {kAfter, kOldTime}}},
       2,
       0,
       false},
      {"RetiredFileAlreadyGoneCountsAsRetired",
       {},
       {},
       {ExtendedRetire("old.dll", kRetired, kOldTime)},
       {},
       {},
       {},
       {},
       {},
       1,
       0,
       false},
      {"RetiredFileOfAnotherSizeOrTimeIsLeftAlone",
       {File("old.dll", PatternBytes(5001, 34)), File("new.dll", kRetired, kOldTime + 100)},
       {},
       {ExtendedRetire("old.dll", kRetired, kOldTime),
        ExtendedRetire("new.dll", kRetired, kOldTime)},
       {},
       {},
       {"old.dll|元ファイルのサイズが違います", Continue(),
        "new.dll|元ファイルのバージョンが違います", Continue()},
       {},
       {{"old.dll", {PatternBytes(5001, 34), kOldTime}}, {"new.dll", {kRetired, kOldTime + 100}}},
       2,
       2,
       false},
      {"MissingSourcePickedInTheDialog",
       {Folder("saved"), File("saved/a.exe", kOldExe)},
       {},
       {ExtendedRebuild("b.exe", kNewTime, "a.exe", kOldExe, kOldTime, kMoved)},
       {"saved/a.exe"},
       {},
       {kSpecifyExe},
       {Line("b.exe")},
       {{"saved/", {{}, -1}}, {"saved/b.exe", {kNewExe, kNewTime}}},
       1,
       0,
       false},
      // One block: each record's ops follow the one before's in the same streams.
      {"ABlockOfFilesRestoredInOrder",
       {File("a.exe", kOldExe), File("keep.txt", kAfter)},
       {},
       {ExtendedRebuild("b.exe", kNewTime, "a.exe", kOldExe, kOldTime, kMoved),
        ExtendedFolder("data"), ExtendedRebuild("data\\c.txt", kNewTime, "", {}, 0, kText),
        ExtendedRebuild("d.dat", kNewTime, "keep.txt", kAfter, kOldTime,
                        {CopyPiece(300, 300), LiteralPiece({9, 9}), CopyPiece(0, 300)})},
       {},
       {},
       {},
       {Line("b.exe"), Line("data\\c.txt"), Line("d.dat")},
       {{"b.exe", {kNewExe, kNewTime}},
        {"data/", {{}, -1}},
        {"data/c.txt", {kNewText, kNewTime}},
        {"d.dat",
         {Assemble(kAfter, {CopyPiece(300, 300), LiteralPiece({9, 9}), CopyPiece(0, 300)}),
          kNewTime}}},
       4,
       0,
       false,
       true},
      // The first record of the block fails: the next runs the ops before its own first.
      {"ABlockWhoseFirstFileFailsRestoresTheRest",
       {File("keep.txt", kAfter)},
       {},
       {ExtendedRebuild("b.exe", kNewTime, "a.exe", kOldExe, kOldTime, kMoved),
        ExtendedRebuild("c.txt", kNewTime, "", {}, 0, kText),
        ExtendedRebuild("d.dat", kNewTime, "keep.txt", kAfter, kOldTime,
                        {AddPiece(0, Differences(kAfter.size()))})},
       {""},
       {},
       {kSpecifyExe, Continue()},
       {Line("c.txt"), Line("d.dat")},
       {{"c.txt", {kNewText, kNewTime}},
        {"d.dat", {Assemble(kAfter, {AddPiece(0, Differences(kAfter.size()))}), kNewTime}}},
       3,
       1,
       false,
       true},
      {"MissingSourceCancelledChangesNothing",
       {File("keep.txt", kAfter)},
       {},
       {ExtendedRebuild("b.exe", kNewTime, "a.exe", kOldExe, kOldTime, kMoved)},
       {""},
       {},
       {kSpecifyExe, Continue()},
       {},
       {{"keep.txt", {kAfter, kOldTime}}},
       1,
       1,
       false},
      {"NamesThatLeaveTheFolderAreRefused",
       {},
       {},
       {ExtendedRebuild("..\\evil.txt", kNewTime, "", {}, 0, kText), ExtendedFolder("..\\made"),
        ExtendedRetire("..\\victim", kRetired, kOldTime)},
       {},
       {},
       {"データエラー！|Quillfernﾌｫﾙﾀﾞの外を指すファイル名です。\n..\\evil.txt", Continue(),
        "データエラー！|Quillfernﾌｫﾙﾀﾞの外を指すファイル名です。\n..\\made", Continue(),
        "データエラー！|Quillfernﾌｫﾙﾀﾞの外を指すファイル名です。\n..\\victim", Continue()},
       {},
       {},
       3,
       3,
       false},
      // Streamed, a target that is its source's backup would be truncated before it is
      // read: refused before anything moves.
      {"TargetThatIsItsSourcesBackupIsRefused",
       {File("a.exe", kOldExe)},
       {},
       {ExtendedRebuild("$.exe", kNewTime, "a.exe", kOldExe, kOldTime, kMoved)},
       {},
       {},
       {"データエラー！|復元先のファイル名が元ファイルのバックアップを指しています。\n$.exe",
        Continue()},
       {},
       {{"a.exe", {kOldExe, kOldTime}}},
       1,
       1,
       false},
      // A folder the release drops goes once the files it retires from it are gone; one
      // that holds a file of the user's stays, the user is told, and nothing failed.
      {"ADroppedFolderGoesAfterItsRetiredFiles",
       {Folder("old"), Folder("old/sub"), File("old/sub/a.dll", kRetired),
        File("keep.txt", kAfter)},
       {},
       {ExtendedRetire("old\\sub\\a.dll", kRetired, kOldTime), ExtendedDropFolder("old\\sub"),
        ExtendedDropFolder("old")},
       {},
       {},
       {},
       {},
       {{"keep.txt", {kAfter, kOldTime}}},
       3,
       0,
       false},
      {"ADroppedFolderWithAFileOfTheUsersStays",
       {Folder("old"), File("old/a.dll", kRetired), File("old/mine.txt", kAfter)},
       {},
       {ExtendedRetire("old\\a.dll", kRetired, kOldTime), ExtendedDropFolder("old")},
       {},
       {},
       {"フォルダエラー！|フォルダ {dir}old にはほかのファイルがあるため、残しました。"},
       {},
       {{"old/", {{}, -1}}, {"old/mine.txt", {kAfter, kOldTime}}},
       2,
       0,
       false},
      {"ADroppedFolderAlreadyGoneCountsAsRemoved",
       {},
       {},
       {ExtendedDropFolder("old")},
       {},
       {},
       {},
       {},
       {},
       1,
       0,
       false},
      {"NoAfterAFixedRecordStopsBeforeTheExtendedOnes",
       {},
       {Rebuild("x.txt", x, "gone.dll", kAfter)},
       {ExtendedRebuild("c.txt", kNewTime, "", {}, 0, kText)},
       {""},
       {kAnswerNo},
       {"gone.dll|Quillfernﾌｫﾙﾀﾞのgone.dllﾌｧｲﾙを指定してください。", Continue()},
       {},
       {},
       1,
       1,
       true},
  };
}

class ExtendedRestoreTest : public RestoreTest,
                            public ::testing::WithParamInterface<ExtendedCase> {};

TEST_P(ExtendedRestoreTest, LeavesTheFolderAsTheCaseSays) {
  const ExtendedCase& c = GetParam();
  for (const Laid& laid : c.before) {
    const std::string path = Path(Native(laid.name));
    if (laid.name.back() == '/') {
      std::filesystem::create_directory(path);
      continue;
    }
    WriteFileWithTime(path, laid.bytes, laid.time);
    if (laid.readOnly) {
      ASSERT_TRUE(MakeFileReadOnly(path.c_str()));
    }
  }
  for (const std::string& choice : c.dialogChoices) {
    ui->dialogChoices.push_back(choice.empty() ? "" : Path(Native(choice)));
  }
  ui->yesNoAnswers = c.yesNo;
  extended = c.inOneBlock ? EncodeExtendedBlock(c.extended) : EncodeExtended(c.extended);
  ASSERT_FALSE(extended.empty());
  const RunSummary summary = RunBytes(EncodePackage(c.fixed));

  std::vector<std::string> boxes;
  for (std::string box : c.boxes) {
    const std::size_t at = box.find("{dir}");
    if (at != std::string::npos) {
      box.replace(at, 5, startFolder);
    }
    boxes.push_back(box);
  }
  boxes.push_back(FinalBox(c.interrupted));
  EXPECT_EQ(Boxes(), boxes);
  std::vector<std::string> lines;
  for (const DrawnLine& line : ui->lines) {
    lines.push_back(line.text);
  }
  EXPECT_EQ(lines, c.lines);
  const Tree after = TreeOf(folder.path());
  EXPECT_TRUE(after == c.after) << "the folder holds:\n" << Describe(after);
  EXPECT_EQ(summary.attempted, c.attempted);
  EXPECT_EQ(summary.failed, c.failed);
  EXPECT_EQ(summary.interrupted, c.interrupted);
  EXPECT_FALSE(summary.refused);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtendedRestoreTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ExtendedCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
