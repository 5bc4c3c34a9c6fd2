#include "app/updmake/maker_layout.h"

#include <commctrl.h>

#include <algorithm>

#include "app/updmake/maker_controls.h"
#include "app/updmake/maker_texts.h"

namespace {

// How a control follows the window when the window is larger than its least size: its
// width or height takes the extra room, or it moves along with the right or bottom edge.
enum Follow : unsigned {
  kStays = 0,
  kWider = 1,
  kTaller = 2,
  kRight = 4,
  kDown = 8,
};

struct ControlPlace {
  const char* windowClass;
  const char* text;
  DWORD style;
  DWORD extendedStyle;
  int id;
  int x, y, width, height;  // at 96 DPI, in the window of its least size
  unsigned follow;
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
    {"STATIC", kMakerOldFolder, kLabel, 0, -1, 10, 14, 188, 20, kStays},
    {"EDIT", "", kEdit, WS_EX_CLIENTEDGE, kOldFolderEdit, 200, 10, 360, 24, kWider},
    {"BUTTON", kMakerBrowse, kButton, 0, kOldFolderBrowse, 565, 10, 85, 24, kRight},
    {"STATIC", kMakerNewFolder, kLabel, 0, -1, 10, 44, 188, 20, kStays},
    {"EDIT", "", kEdit, WS_EX_CLIENTEDGE, kNewFolderEdit, 200, 40, 360, 24, kWider},
    {"BUTTON", kMakerBrowse, kButton, 0, kNewFolderBrowse, 565, 40, 85, 24, kRight},
    {"STATIC", kMakerProductName, kLabel, 0, -1, 10, 74, 188, 20, kStays},
    {"EDIT", "", kEdit, WS_EX_CLIENTEDGE, kProductEdit, 200, 70, 250, 24, kStays},
    {"STATIC", kMakerOutput, kLabel, 0, -1, 10, 104, 188, 20, kStays},
    {"EDIT", "", kEdit, WS_EX_CLIENTEDGE, kOutputEdit, 200, 100, 360, 24, kWider},
    {"BUTTON", kMakerBrowse, kButton, 0, kOutputBrowse, 565, 100, 85, 24, kRight},
    // Enter in it starts a new line; the other fields' Enter makes.
    {"STATIC", kMakerMap, kLabel, 0, -1, 10, 134, 188, 40, kStays},
    {"EDIT", "", kMultiLineEdit, WS_EX_CLIENTEDGE, kMapEdit, 200, 130, 450, 44, kWider},
    {"BUTTON", kMakerSums, kCheck, 0, kSumsCheck, 10, 182, 200, 22, kStays},
    {"BUTTON", kMakerTimeOnly, kCheck, 0, kTimeOnlyCheck, 215, 182, 300, 22, kStays},
    {"BUTTON", kMakerUndo, kCheck, 0, kUndoCheck, 10, 208, 200, 22, kStays},
    {"STATIC", kMakerBlock, kLabel, 0, -1, 215, 211, 90, 20, kStays},
    {"COMBOBOX", "", WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 0, kBlockCombo, 305, 207, 60, 120,
     kStays},
    {"BUTTON", kMakerAdmin, kCheck, 0, kAdminCheck, 380, 208, 270, 22, kStays},
    {WC_LISTVIEWA, "", WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL, 0,
     kRecordList, 10, 238, 640, 190, kWider | kTaller},
    {PROGRESS_CLASSA, "", 0, 0, kProgressBar, 10, 434, 640, 18, kWider | kDown},
    {"STATIC", kMakerReady, kLabel, 0, kStatusText, 10, 458, 640, 64, kWider | kDown},
    {"BUTTON", kMakerMake, WS_TABSTOP | BS_DEFPUSHBUTTON, 0, kMakeButton, 10, 530, 110, 28, kDown},
    {"BUTTON", kMakerCancel, kButton | WS_DISABLED, 0, kCancelButton, 125, 530, 110, 28, kDown},
    {"BUTTON", kMakerOpenFolder, kButton | WS_DISABLED, 0, kOpenFolderButton, 240, 530, 160, 28,
     kDown},
    {"BUTTON", kMakerClose, kButton, 0, kCloseButton, 540, 530, 110, 28, kRight | kDown},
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

SIZE MakerClientSize(double scale) {
  return SIZE{Scaled(kMakerClientWidth, scale), Scaled(kMakerClientHeight, scale)};
}

SIZE MakerOpeningSize(double scale, DWORD style, DWORD extendedStyle) {
  const SIZE least = MakerClientSize(scale);
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
  const int roomX = GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left);
  const int roomY = GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top);
  const int width = Scaled(kMakerOpeningWidth, scale);
  const int height = Scaled(kMakerOpeningHeight, scale);
  return SIZE{std::max<LONG>(least.cx, std::min(width, roomX)),
              std::max<LONG>(least.cy, std::min(height, roomY))};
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

void PlaceMakerControls(HWND window, double scale) {
  RECT client;
  GetClientRect(window, &client);
  const SIZE least = MakerClientSize(scale);
  const int wider = client.right > least.cx ? client.right - least.cx : 0;
  const int taller = client.bottom > least.cy ? client.bottom - least.cy : 0;
  // Only controls with an id of their own follow the window; the labels (id -1) stay.
  for (const ControlPlace& place : kControls) {
    HWND control = place.follow != kStays ? GetDlgItem(window, place.id) : nullptr;
    if (control == nullptr) {
      continue;
    }
    const int x = Scaled(place.x, scale) + ((place.follow & kRight) != 0 ? wider : 0);
    const int y = Scaled(place.y, scale) + ((place.follow & kDown) != 0 ? taller : 0);
    const int width = Scaled(place.width, scale) + ((place.follow & kWider) != 0 ? wider : 0);
    const int height = Scaled(place.height, scale) + ((place.follow & kTaller) != 0 ? taller : 0);
    // Without the old bits kept, a label that wraps anew is drawn whole.
    SetWindowPos(control, nullptr, x, y, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
  }
}
