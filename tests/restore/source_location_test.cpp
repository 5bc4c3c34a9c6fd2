#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"
#include "package/names.h"
#include "restore/paths.h"
#include "restore/restore_state.h"
#include "restore/source_location.h"
#include "tests/restore/restore_fixture.h"

namespace {

class CheckSourceTest : public RestoreTest {};

TEST_F(CheckSourceTest, TestsStatusThenSizeThenTime) {
  Put("a.dll", Bytes(100, 1), kOldTime);
  struct Case {
    const char* name;
    std::string path;
    std::int32_t size;
    std::int32_t time;
    SourceCheck expected;
  };
  const Case cases[] = {
      {"match", Path("a.dll"), 100, kOldTime, SourceCheck::Match},
      {"hours off", Path("a.dll"), 100, kOldTime + 9 * 3600, SourceCheck::Match},
      {"missing", Path("b.dll"), 100, kOldTime, SourceCheck::Missing},
      {"wildcard", Path("a.*"), 100, kOldTime, SourceCheck::Missing},
      {"one byte more", Path("a.dll"), 101, kOldTime, SourceCheck::SizeDiffers},
      {"size before time", Path("a.dll"), 99, kOldTime + 1, SourceCheck::SizeDiffers},
      {"time", Path("a.dll"), 100, kOldTime + 3601, SourceCheck::TimeDiffers},
  };
  for (const Case& c : cases) {
    std::int32_t actual = 0;
    EXPECT_EQ(CheckSourceFile(c.path.c_str(), c.size, c.time, &actual), c.expected) << c.name;
    if (c.expected != SourceCheck::Missing) {
      EXPECT_EQ(actual, kOldTime) << c.name;
    }
  }
}

class LocateSourceTest : public RestoreTest {
 protected:
  bool Locate(const char* recordName, std::int32_t size, std::int32_t time) {
    std::snprintf(name, sizeof name, "%s", recordName);
    return LocateSource(&run, name, size, time);
  }
  char name[kSourceNameSize];
};

TEST_F(LocateSourceTest, MatchInBaseFolderAsksNothing) {
  Put("a.dll", Bytes(10, 1));
  const std::string before = BaseFolderNow();
  EXPECT_TRUE(Locate("a.dll", 10, kOldTime));
  EXPECT_TRUE(ui->events.empty());
  EXPECT_EQ(BaseFolderNow(), before);
  EXPECT_STREQ(name, "a.dll");
}

TEST_F(LocateSourceTest, EachRefusedChoiceShowsOneMessageAndTheDialogAgain) {
  TempFolder other;
  WriteFileWithTime(other.file("short.dll"), Bytes(9, 1), kOldTime);
  WriteFileWithTime(other.file("late.dll"), Bytes(10, 1), kOldTime + 100);
  WriteFileWithTime(other.file("good.dll"), Bytes(10, 1), kOldTime + 3 * 3600);
  ui->dialogChoices = {other.file("none.dll"), other.file("short.dll"), other.file("late.dll"),
                       other.file("good.dll")};
  ui->yesNoAnswers = {kAnswerNo};
  const std::string before = BaseFolderNow();

  ASSERT_TRUE(Locate("a.dll", 10, kOldTime));

  char question[200];
  std::snprintf(question, sizeof question,
                "ﾀｲﾑｽﾀﾝﾌﾟｴﾗｰ  要求(%d)  指定(%d)\n ｴﾗｰを無視して復元しますか？", kOldTime,
                kOldTime + 100);
  const std::vector<std::string> expected = {
      "box:a.dll|Quillfernﾌｫﾙﾀﾞのa.dllﾌｧｲﾙを指定してください。",
      "dialog",
      "box:a.dll|元ファイルが見つかりません",
      "dialog",
      "box:a.dll|元ファイルのサイズが違います",
      "dialog",
      std::string("box:a.dll|") + question,
      "dialog",
  };
  EXPECT_EQ(ui->events, expected);
  // Every pass starts from the record's own name, with the same title and flags.
  for (const DialogCall& call : ui->dialogs) {
    EXPECT_EQ(call.prefilled, "a.dll");
    EXPECT_EQ(call.title, "元ファイルを指定");
    EXPECT_EQ(call.flags, kDialogHideReadOnly);
    EXPECT_EQ(call.structSize, 76u);
  }
  EXPECT_EQ(ui->boxes[3].style, kBoxIconWarning | kBoxYesNo);
  EXPECT_EQ(ui->boxes[0].style, kBoxIconWarning | kBoxOk);
  // The accepted file moves the base folder and becomes the source.
  EXPECT_EQ(BaseFolderNow(), other.path() + kFolderSeparator);
  EXPECT_STREQ(name, "good.dll");
  EXPECT_NE(BaseFolderNow(), before);
  // The dialog record keeps pointing at the run's own buffer, never at one that is gone.
  EXPECT_EQ(run.SourceDialog.file, run.dialogFile);
  EXPECT_EQ(run.dialogFile, other.file("good.dll"));
}

TEST_F(LocateSourceTest, TimeStampQuestionAnsweredYesAcceptsTheFile) {
  Put("a.dll", Bytes(10, 1), kOldTime + 3601);
  ui->dialogChoices = {Path("a.dll")};
  ui->yesNoAnswers = {kAnswerYes};
  ASSERT_TRUE(Locate("a.dll", 10, kOldTime));
  // The first test never offers to ignore the time: first the message, then the dialog.
  ASSERT_EQ(ui->boxes.size(), 2u);
  EXPECT_EQ(ui->boxes[1].style, kBoxIconWarning | kBoxYesNo);
  EXPECT_EQ(BaseFolderNow(), folder.path() + kFolderSeparator);
}

TEST_F(LocateSourceTest, CancelInAnyPassLeavesEverythingAsItWas) {
  TempFolder other;
  for (int refusals = 0; refusals < 3; ++refusals) {
    ui = &InstallScriptedUi();
    for (int i = 0; i < refusals; ++i) {
      ui->dialogChoices.push_back(other.file("missing.dll"));
    }
    ui->dialogChoices.push_back("");  // cancel
    const std::string before = BaseFolderNow();
    EXPECT_FALSE(Locate("a.dll", 10, kOldTime)) << refusals;
    EXPECT_EQ(BaseFolderNow(), before);
    EXPECT_STREQ(name, "a.dll");
    EXPECT_EQ(ui->dialogs.size(), static_cast<std::size_t>(refusals + 1));
    EXPECT_EQ(ui->boxes.size(), static_cast<std::size_t>(refusals + 1));
  }
}

struct SplitCase {
  const char* name;
  std::string path;
  std::string folder;
  std::string file;
};

TEST(SplitChosenPath, KeepsEverythingUpToTheLastSeparator) {
  const std::string s(1, kFolderSeparator);
  // "表" is 0x95 0x5C in code page 932: its second byte must not cut the name.
  const SplitCase cases[] = {
      {"plain", s + "work" + s + "sample.dll", s + "work" + s, "sample.dll"},
      {"no folder", "sample.dll", "", "sample.dll"},
      {"double-byte with 0x5C", s + "w" + s + "表.dll", s + "w" + s, "表.dll"},
      {"trailing separator", s + "w" + s, s + "w" + s, ""},
  };
  for (const SplitCase& c : cases) {
    char folder[kBaseFolderSize];
    char file[kSourceNameSize];
    ASSERT_TRUE(
        SplitChosenPath(c.path.c_str(), folder, sizeof folder, file, sizeof file, Cp932LeadByte))
        << c.name;
    EXPECT_EQ(folder, c.folder) << c.name;
    EXPECT_EQ(file, c.file) << c.name;
  }
}

// A system whose code page has no double-byte characters: "é" (0xE9) is a letter there,
// and a code page 932 reading would take it for a lead byte that swallows the separator
// after it, sending this and every later record into the wrong folder.
bool NoLeadBytes(unsigned char) {
  return false;
}

TEST(SplitChosenPath, FollowsTheLeadByteRuleItIsGiven) {
  const std::string s(1, kFolderSeparator);
  const std::string path = "C:" + s + "Jeux" + s + "Caf\xE9" + s + "quill.exe";
  char folder[kBaseFolderSize];
  char file[kSourceNameSize];
  ASSERT_TRUE(SplitChosenPath(path.c_str(), folder, sizeof folder, file, sizeof file, NoLeadBytes));
  EXPECT_EQ(std::string(folder), "C:" + s + "Jeux" + s + "Caf\xE9" + s);
  EXPECT_STREQ(file, "quill.exe");
  // The code page 932 reading of the same bytes keeps "\xE9" and the separator together.
  ASSERT_TRUE(
      SplitChosenPath(path.c_str(), folder, sizeof folder, file, sizeof file, Cp932LeadByte));
  EXPECT_EQ(std::string(folder), "C:" + s + "Jeux" + s);
}

// A name spelt as this platform spells it separates folders by its separator only; every
// other byte belongs to the name (on the host a file name may hold a backslash).
TEST(BackupName, APlatformNameGetsItsDollarOnItsLastComponent) {
  const std::string s(1, kFolderSeparator);
  char backup[kSourceNameSize];
  const NameSeparators platform = SeparatorsOf(NameKind::Platform);
  ASSERT_TRUE(MakeBackupName(("lang" + s + "messages.mo").c_str(), backup, sizeof backup, platform,
                             Cp932LeadByte));
  EXPECT_EQ(std::string(backup), "lang" + s + "$essages.mo");
  ASSERT_TRUE(MakeBackupName("表.mo", backup, sizeof backup, platform, Cp932LeadByte));
  EXPECT_STREQ(backup, "$.mo");
}

struct RootCase {
  const char* name;
  std::string packageName;
  std::string chosenFolder;
  std::string chosenName;
  bool rooted;
  std::string root;
  std::string rootedName;
};

// The folder a file was picked in, when it ends with the folder parts of the record's
// source name, gives back the product's root; anything else keeps the plain rule.
TEST(ProductRootOfChoice, StripsTheRecordsFolderPartsFromTheChosenFolder) {
  const std::string s(1, kFolderSeparator);
  const std::string top = s + "p" + s + "Kestrel" + s;
  const bool caseBlind = kFolderSeparator == '\\';
  const RootCase cases[] = {
      {"one part", "lang\\messages.mo", top + "lang" + s, "messages.mo", true, top,
       "lang" + s + "messages.mo"},
      {"two parts", "data\\lang\\m.mo", top + "data" + s + "lang" + s, "m.mo", true, top,
       "data" + s + "lang" + s + "m.mo"},
      {"another name picked", "lang\\messages.mo", top + "lang" + s, "copy.mo", true, top,
       "lang" + s + "copy.mo"},
      {"forward slashes in the package", "lang/messages.mo", top + "lang" + s, "messages.mo", true,
       top, "lang" + s + "messages.mo"},
      {"double-byte folder ending in 0x5C", "表\\m.mo", top + "表" + s, "m.mo", true, top,
       "表" + s + "m.mo"},
      {"other case", "lang\\messages.mo", top + "LANG" + s, "messages.mo", caseBlind, top,
       "lang" + s + "messages.mo"},
      {"plain name", "messages.mo", top + "lang" + s, "messages.mo", false, "", ""},
      {"other folder", "lang\\messages.mo", top + "other" + s, "messages.mo", false, "", ""},
      {"part of a folder name", "lang\\messages.mo", top + "xlang" + s, "messages.mo", false, "",
       ""},
      {"nothing above the parts", "lang\\messages.mo", "lang" + s, "messages.mo", false, "", ""},
  };
  for (const RootCase& c : cases) {
    char root[kBaseFolderSize] = "untouched";
    char name[kSourceNameSize] = "untouched";
    EXPECT_EQ(
        ProductRootOfChoice(c.packageName.c_str(), c.chosenFolder.c_str(), c.chosenName.c_str(),
                            root, sizeof root, name, sizeof name, Cp932LeadByte),
        c.rooted)
        << c.name;
    if (c.rooted) {
      EXPECT_EQ(std::string(root), c.root) << c.name;
      EXPECT_EQ(std::string(name), c.rootedName) << c.name;
    }
  }
}

TEST(JoinPath, RefusesWhatDoesNotFitAndMapsSeparators) {
  char out[16];
  EXPECT_TRUE(JoinPath("ab", "c\\d", out, sizeof out, Cp932LeadByte));
  EXPECT_EQ(out, std::string("ab") + "c" + kFolderSeparator + "d");
  // The second byte of "表" is 0x5C, which must not become a separator.
  EXPECT_TRUE(JoinPath("", "表.dll", out, sizeof out, Cp932LeadByte));
  EXPECT_STREQ(out, "表.dll");
  EXPECT_FALSE(JoinPath("0123456789", "abcdef", out, sizeof out, Cp932LeadByte));
  EXPECT_TRUE(JoinPath("0123456789", "abcde", out, sizeof out, Cp932LeadByte));
}

}  // namespace
