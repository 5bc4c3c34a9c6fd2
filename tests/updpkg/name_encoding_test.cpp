// Names between the folders' encoding (UTF-8 here: the tests run in the C locale, which
// the tool reads as UTF-8) and the package's code page 932.
#include <gtest/gtest.h>

#include "tools/builder/name_encoding.h"

namespace {

struct NameCase {
  const char* label;
  std::string folderName;  // UTF-8, '\' between folders as in a package name
  bool convertible;
  std::string packageName;  // the code page 932 bytes, written out by hand
};

const NameCase kNames[] = {
    {"Ascii", "readme.txt", true, "readme.txt"},
    {"Kanji", u8"説明書.txt", true, "\x90\xe0\x96\xbe\x8f\x91.txt"},
    // Second byte 0x5C: a backslash inside a character, not a separator.
    {"TrailBackslash", u8"表.txt", true, "\x95\x5c.txt"},
    {"FolderOfTrailBackslash", u8"ソフト\\sub", true, "\x83\x5c\x83\x74\x83\x67\\sub"},
    {"HalfWidthKana", u8"ｿﾌﾄ.dat", true, "\xbf\xcc\xc4.dat"},
    {"Emoji", u8"\xf0\x9f\x98\x80.txt", false, ""},
    {"Hangul", u8"한국어.txt", false, ""},
    {"NotUtf8", u8"caf\xe9.txt", false, ""},
};

void PrintTo(const NameCase& row, std::ostream* out) {
  *out << row.label;
}

class NameEncodingTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameEncodingTest, FolderNameBecomesCodePage932AndBack) {
  const NameCase& c = GetParam();
  std::string package;
  ASSERT_EQ(ConvertName(c.folderName, NameCharset::Folder, NameCharset::Package, &package),
            c.convertible);
  if (!c.convertible) {
    return;
  }
  EXPECT_EQ(package, c.packageName);
  std::string back;
  ASSERT_TRUE(ConvertName(package, NameCharset::Package, NameCharset::Utf8, &back));
  EXPECT_EQ(back, c.folderName);
  EXPECT_EQ(TerminalName(package), c.folderName);
}

INSTANTIATE_TEST_SUITE_P(Cases, NameEncodingTest, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<NameCase>& param) {
                           return std::string(param.param.label);
                         });

void Mark(unsigned char byte, std::string* out) {
  *out += "<" + std::to_string(byte) + ">";
}

// A damaged name is still shown whole: every character that converts, and each byte that
// does not in its place, without swallowing the character after it.
TEST(ShowPackageName, BytesWithoutACharacterStandAloneAndTheRestConverts) {
  // 0x81 0x20 is no character; 0x20 and 表 after it are.
  EXPECT_EQ(ShowPackageName("a\x81 \x95\x5c", NameCharset::Utf8, &Mark), u8"a<129> 表");
  // A lead byte at the very end.
  EXPECT_EQ(ShowPackageName("x\x95", NameCharset::Utf8, &Mark), "x<149>");
  EXPECT_EQ(TerminalName("\xa0z"), "\\xA0z");
  // Control characters reach no terminal: an escape sequence stays text.
  EXPECT_EQ(TerminalName("a\x1b[2Jb\x7f"), "a\\x1B[2Jb\\x7F");
}

}  // namespace
