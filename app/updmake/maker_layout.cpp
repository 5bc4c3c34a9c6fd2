#include "app/updmake/maker_layout.h"

#include <commctrl.h>

#include "app/updmake/maker_controls.h"
#include "app/updmake/maker_texts.h"

namespace {

struct ControlPlace {
  const char* windowClass;
  const char* text;
  DWORD style;
  DWORD extendedStyle;
  int id;
  int x, y, width, height;  // at 96 DPI
};

constexpr DWORD kEdit = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kMultiLineEdit =
    WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
constexpr DWORD kButton = WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kCheck = WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kLabel = SS_LEFT;

// Creation order is tab order; each label comes just before its field, so that the
// label's mnemonic (Alt+O...) moves to the field.
const ControlPlace kControls[] = {
    {"STATIC", kMakerOldFolder, kLabel, 0, -1, 10, 14, 188, 20},
    {"EDIT", "", kEdit, WS_EX_CLIENTEDGE, kOldFolderEdit, 200, 10, 360, 24},
    {"BUTTON", kMakerBrowse, kButton, 0, kOldFolderBrowse, 565, 10, 85, 24},
    {"STATIC", kMakerNewFolder, kLabel, 0, -1, 10, 44, 188, 20},
    {"EDIT", "", kEdit, WS_EX_CLIENTEDGE, kNewFolderEdit, 200, 40, 360, 24},
    {"BUTTON", kMakerBrowse, kButton, 0, kNewFolderBrowse, 565, 40, 85, 24},
    {"STATIC", kMakerProductName, kLabel, 0, -1, 10, 74, 188, 20},
    {"EDIT", "", kEdit, WS_EX_CLIENTEDGE, kProductEdit, 200, 70, 250, 24},
    {"STATIC", kMakerOutput, kLabel, 0, -1, 10, 104, 188, 20},
    {"EDIT", "", kEdit, WS_EX_CLIENTEDGE, kOutputEdit, 200, 100, 450, 24},
    // Enter in it starts a new line; the other fields' Enter makes.
    {"STATIC", kMakerMap, kLabel, 0, -1, 10, 134, 188, 40},
    {"EDIT", "", kMultiLineEdit, WS_EX_CLIENTEDGE, kMapEdit, 200, 130, 450, 44},
    {"BUTTON", kMakerSums, kCheck, 0, kSumsCheck, 10, 182, 200, 22},
    {"BUTTON", kMakerTimeOnly, kCheck, 0, kTimeOnlyCheck, 215, 182, 300, 22},
    {"BUTTON", kMakerUndo, kCheck, 0, kUndoCheck, 10, 208, 200, 22},
    {"STATIC", kMakerBlock, kLabel, 0, -1, 215, 211, 90, 20},
    {"COMBOBOX", "", WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 0, kBlockCombo, 305, 207, 60, 120},
    {"BUTTON", kMakerAdmin, kCheck, 0, kAdminCheck, 380, 208, 270, 22},
    {WC_LISTVIEWA, "", WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL, 0,
     kRecordList, 10, 238, 640, 190},
    {PROGRESS_CLASSA, "", 0, 0, kProgressBar, 10, 434, 640, 18},
    {"STATIC", kMakerReady, kLabel, 0, kStatusText, 10, 458, 640, 64},
    {"BUTTON", kMakerMake, WS_TABSTOP | BS_DEFPUSHBUTTON, 0, kMakeButton, 10, 530, 110, 28},
    {"BUTTON", kMakerCancel, kButton | WS_DISABLED, 0, kCancelButton, 125, 530, 110, 28},
    {"BUTTON", kMakerOpenFolder, kButton | WS_DISABLED, 0, kOpenFolderButton, 240, 530, 160, 28},
    {"BUTTON", kMakerClose, kButton, 0, kCloseButton, 540, 530, 110, 28},
};

int Scaled(int value, double scale) {
  return static_cast<int>(value * scale + 0.5);
}

}  // namespace

double ScreenScale() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) {
    ReleaseDC(nullptr, screen);
  }
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

HFONT CreateMakerFont(double scale) {
  // 13 pixels at 96 DPI (10 points): at 12, the usual 9 points, some Japanese faces draw
  // "_" below the line the controls show, and "a_b" reads as "a b".
  return CreateFontA(-Scaled(13, scale), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, "");
}

void CreateMakerControls(HWND window, HINSTANCE instance, HFONT font, double scale) {
  for (const ControlPlace& place : kControls) {
    HWND control = CreateWindowExA(
        place.extendedStyle, place.windowClass, place.text, WS_CHILD | WS_VISIBLE | place.style,
        Scaled(place.x, scale), Scaled(place.y, scale), Scaled(place.width, scale),
        Scaled(place.height, scale), window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)), instance, nullptr);
    if (control != nullptr && font != nullptr) {
      SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
  }
  HWND block = GetDlgItem(window, kBlockCombo);
  SendMessageA(block, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("8"));
  SendMessageA(block, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("1"));
}
