#include "app/updmake/record_list.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>

#include "app/updmake/maker_texts.h"

namespace {

struct Column {
  const char* title;
  int width;  // at 96 DPI, the least: a column grows to its widest cell
  int format;
};

const Column kColumns[] = {
    {kMakerColumnTarget, 120, LVCFMT_LEFT},  {kMakerColumnSource, 100, LVCFMT_LEFT},
    {kMakerColumnNewSize, 80, LVCFMT_RIGHT}, {kMakerColumnRecordSize, 70, LVCFMT_RIGHT},
    {kMakerColumnCopied, 70, LVCFMT_RIGHT},  {kMakerColumnNotes, 160, LVCFMT_LEFT},
};
constexpr int kColumnCount = sizeof kColumns / sizeof kColumns[0];

// Room beside a cell's text, at 96 DPI: the list view draws a margin on either side of it,
// and a header item more, and cuts a text with "..." that does not fit with them.
constexpr int kCellMargin = 16;
constexpr int kHeaderMargin = 20;

int Scaled(int value, double scale) {
  return static_cast<int>(value * scale + 0.5);
}

int TextWidth(HWND list, const char* text) {
  return static_cast<int>(
      SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text)));
}

void SetCell(HWND list, int row, int column, const std::string& text) {
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text.c_str());
  if (column == 0) {
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  } else {
    SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
}

void Append(std::string* notes, const char* note) {
  if (!notes->empty()) {
    *notes += "; ";
  }
  *notes += note;
}

const char* RuleNote(WindowsNameProblem problem) {
  switch (problem) {
    case WindowsNameProblem::ReservedDevice:
      return kMakerNoteReservedDevice;
    case WindowsNameProblem::ForbiddenCharacter:
      return kMakerNoteForbiddenCharacter;
    case WindowsNameProblem::ControlCharacter:
      return kMakerNoteControlCharacter;
    case WindowsNameProblem::TrailingDotOrBlank:
      return kMakerNoteTrailingDotOrBlank;
    case WindowsNameProblem::None:
      break;
  }
  return nullptr;
}

// Why the build refused the row's name.
std::string RefusalNotes(const MakeRow& row) {
  std::string notes;
  if (row.inOld) {
    Append(&notes, kMakerNoteInOldFolder);
  }
  switch (row.refusal) {
    case NameRefusal::NoPackageForm:
      Append(&notes, kMakerNoteNoPackageForm);
      break;
    case NameRefusal::WindowsCannotHold:
      Append(&notes, kMakerNoteWindowsCannotHold);
      if (const char* rule = RuleNote(row.problem)) {
        Append(&notes, rule);
      }
      break;
    case NameRefusal::WindowsTwin:
      Append(&notes, kMakerNoteWindowsTwin);
      break;
  }
  return notes;
}

}  // namespace

void AddRecordColumns(HWND list, double scale) {
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  int index = 0;
  for (const Column& column : kColumns) {
    LVCOLUMNA entry{};
    entry.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    entry.fmt = column.format;
    entry.cx = Scaled(column.width, scale);
    entry.pszText = const_cast<char*>(column.title);
    entry.iSubItem = index;
    SendMessageA(list, LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&entry));
    ++index;
  }
}

std::string GroupedBytes(long long bytes) {
  const std::string digits = std::to_string(bytes < 0 ? -bytes : bytes);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) {
      grouped += ',';
    }
    grouped += digits[i];
  }
  return bytes < 0 ? "-" + grouped : grouped;
}

std::string RowNotes(const MakeRow& row) {
  if (row.refused) {
    return RefusalNotes(row);
  }
  std::string notes;
  if (row.folder) {
    Append(&notes, kMakerNoteFolder);
  } else if (row.target.empty()) {
    Append(&notes, kMakerNoteRetire);
  } else if (row.source.empty()) {
    Append(&notes, kMakerNoteNoSource);
  }
  if (row.timeOnly) {
    Append(&notes, kMakerNoteTimeOnly);
  }
  if (row.beyondFixed) {
    Append(&notes, kMakerNoteBeyond);
  } else if (row.extended && row.reason == "data moved") {
    Append(&notes, kMakerNoteMoved);
  } else if (row.extended && !row.folder && !row.target.empty()) {
    Append(&notes, kMakerNoteExtended);
  }
  return notes;
}

void FitRecordColumns(HWND list, double scale) {
  const int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  int used = 0;
  for (int column = 0; column < kColumnCount; ++column) {
    int width = Scaled(kColumns[column].width, scale);
    width = std::max(width, TextWidth(list, kColumns[column].title) + Scaled(kHeaderMargin, scale));
    for (int row = 0; row < rows; ++row) {
      char text[1024] = "";
      LVITEMA item{};
      item.iSubItem = column;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
      width = std::max(width, TextWidth(list, text) + Scaled(kCellMargin, scale));
    }
    // The notes take whatever room the list has left: no empty strip beside them.
    if (column == kColumnCount - 1) {
      RECT client;
      GetClientRect(list, &client);
      width = std::max(width, static_cast<int>(client.right) - used);
    }
    SendMessageA(list, LVM_SETCOLUMNWIDTH, column, MAKELPARAM(width, 0));
    used += width;
  }
}

void ShowRecordRows(HWND list, const std::vector<MakeRow>& rows, double scale) {
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  int index = 0;
  for (const MakeRow& row : rows) {
    const bool file = !row.folder && !row.target.empty() && !row.refused;
    SetCell(list, index, 0, row.target.empty() ? row.source : row.target);
    SetCell(list, index, 1, row.target.empty() ? std::string() : row.source);
    SetCell(list, index, 2, file ? GroupedBytes(row.newSize) : std::string());
    SetCell(list, index, 3, row.refused ? std::string() : GroupedBytes(row.recordSize));
    SetCell(list, index, 4, file && !row.source.empty() ? GroupedBytes(row.copied) : std::string());
    SetCell(list, index, 5, RowNotes(row));
    ++index;
  }
  FitRecordColumns(list, scale);
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}
