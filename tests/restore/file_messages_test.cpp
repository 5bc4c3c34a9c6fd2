// What the user is told of a failed whole-file transfer: the file layer only says why, the
// engine shows the box (text and caption in the order each direction has them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "restore/file_messages.h"
#include "tests/support/scripted_ui.h"

namespace {

// One row of the table: a problem and a direction, with the boxes expected, each written as
// caption and text joined by a bar.
struct MessageCase {
  const char* name;
  FileProblem problem;
  FileDirection direction;
  std::vector<std::string> boxes;  // "caption|text"
};

// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const MessageCase& c, std::ostream* out) {
  *out << c.name;
}

class FileMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(FileMessages, EachProblemShowsItsBoxOrNone) {
  const MessageCase& c = GetParam();
  ScriptedUi& ui = InstallScriptedUi();
  // Only the address of window matters: each box's owner must be that address.
  int window = 0;
  // Every row uses the same path; the read-open row shows it as the text, the write-open row as
  // the caption.
  ShowFileProblem(&window, c.problem, c.direction, "C:\\p\\a.dll");
  // Rows with an empty list, such as the short reads and no problem, expect nothing recorded at
  // all.
  EXPECT_EQ(ui.events.size(), c.boxes.size());
  // Bounded by both sizes, so a count mismatch already reported above never indexes past either
  // vector.
  for (std::size_t i = 0; i < ui.boxes.size() && i < c.boxes.size(); ++i) {
    EXPECT_EQ(ui.boxes[i].caption + "|" + ui.boxes[i].text, c.boxes[i]);
    EXPECT_EQ(ui.boxes[i].owner, &window);
    EXPECT_EQ(ui.boxes[i].style, kBoxIconWarning | kBoxOk);
  }
}

// The lambda names each instance after its row, for example
// EachProblemShowsItsBoxOrNone/ShortRead.
INSTANTIATE_TEST_SUITE_P(
    Problems, FileMessages,
    ::testing::Values(MessageCase{"ReadCannotOpen",
                                  FileProblem::Open,
                                  FileDirection::Read,
                                  {"ファイルオープンエラー！|C:\\p\\a.dll"}},
                      MessageCase{"WriteCannotOpen",
                                  FileProblem::Open,
                                  FileDirection::Write,
                                  {"C:\\p\\a.dll|ファイルがオープンできません。"}},
                      MessageCase{"ReadWithoutMemory",
                                  FileProblem::NoMemory,
                                  FileDirection::Read,
                                  {"メモリーエラー！|メモリーエリアが確保できません"}},
                      MessageCase{"ShortRead", FileProblem::Short, FileDirection::Read, {}},
                      MessageCase{"ShortWrite", FileProblem::Short, FileDirection::Write, {}},
                      MessageCase{"NoProblem", FileProblem::None, FileDirection::Read, {}}),
    [](const ::testing::TestParamInfo<MessageCase>& row) { return std::string(row.param.name); });

}  // namespace
