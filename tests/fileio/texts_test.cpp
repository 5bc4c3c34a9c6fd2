// The user's texts are code page 932 bytes. Pinning a few by their exact bytes makes a
// build with the wrong execution character set fail here instead of on a screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/texts.h"

namespace {

struct PinnedText {
  const char* name;
  const char* text;
  std::vector<unsigned char> bytes;
};

void PrintTo(const PinnedText& row, std::ostream* out) {
  *out << row.name;
}

class Cp932Text : public ::testing::TestWithParam<PinnedText> {};

TEST_P(Cp932Text, HasItsExactBytes) {
  const PinnedText& c = GetParam();
  const std::vector<unsigned char> actual(c.text, c.text + std::strlen(c.text));
  EXPECT_EQ(actual, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Cp932Text,
    ::testing::Values(
        // 復元が終了しました
        PinnedText{"Finished",
                   kTextFinished,
                   {0x95, 0x9c, 0x8c, 0xb3, 0x82, 0xaa, 0x8f, 0x49, 0x97, 0xb9, 0x82, 0xb5, 0x82,
                    0xdc, 0x82, 0xb5, 0x82, 0xbd}},
        // ファイルがオープンできません。
        PinnedText{"CannotOpenFile",
                   kTextCannotOpenFile,
                   {0x83, 0x74, 0x83, 0x40, 0x83, 0x43, 0x83, 0x8b, 0x82, 0xaa,
                    0x83, 0x49, 0x81, 0x5b, 0x83, 0x76, 0x83, 0x93, 0x82, 0xc5,
                    0x82, 0xab, 0x82, 0xdc, 0x82, 0xb9, 0x82, 0xf1, 0x81, 0x42}},
        // The time-stamp question mixes one-byte katakana, blanks and a line break.
        PinnedText{"TimeStampQuestion",
                   kTextTimeStampQuestion,
                   {0xc0, 0xb2, 0xd1, 0xbd, 0xc0, 0xdd, 0xcc, 0xdf, 0xb4, 0xd7, 0xb0, 0x20,
                    0x20, 0x97, 0x76, 0x8b, 0x81, 0x28, 0x25, 0x64, 0x29, 0x20, 0x20, 0x8e,
                    0x77, 0x92, 0xe8, 0x28, 0x25, 0x64, 0x29, 0x0a, 0x20, 0xb4, 0xd7, 0xb0,
                    0x82, 0xf0, 0x96, 0xb3, 0x8e, 0x8b, 0x82, 0xb5, 0x82, 0xc4, 0x95, 0x9c,
                    0x8c, 0xb3, 0x82, 0xb5, 0x82, 0xdc, 0x82, 0xb7, 0x82, 0xa9, 0x81, 0x48}}),
    [](const ::testing::TestParamInfo<PinnedText>& row) { return std::string(row.param.name); });

// The texts that name the product take its name; with their own name they are byte for
// byte what they always were.
TEST(Cp932Texts, WithTheirOwnProductNameTheTextsAreWhatTheyWere) {
  char text[256];
  std::snprintf(text, sizeof text, kTextFinalCaption, kTextProductName);
  EXPECT_STREQ(text, "Quillfern日本語化");
  std::snprintf(text, sizeof text, kTextSpecifySource, kTextProductName, "a.dll");
  EXPECT_STREQ(text, "Quillfernﾌｫﾙﾀﾞのa.dllﾌｧｲﾙを指定してください。");
  std::snprintf(text, sizeof text, kTextUnsafeName, kTextProductName, "..\\a");
  EXPECT_STREQ(text, "Quillfernﾌｫﾙﾀﾞの外を指すファイル名です。\n..\\a");
}

}  // namespace
