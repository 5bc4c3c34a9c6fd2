// The maker window's controls: where each goes at 96 DPI, scaled by the screen's DPI, in
// the tab order a keyboard user walks them, with a font that shows Japanese.
#pragma once

#include <windows.h>

// The client area at 96 DPI, at the window's least size: every control has its room.
constexpr int kMakerClientWidth = 660;
constexpr int kMakerClientHeight = 566;

// The screen's DPI over 96 (1.0 on a screen of 96 DPI, 1.5 at 144).
double ScreenScale();
// A font of 10 points at that scale, with the Japanese character set, so that the font
// mapper picks a face that has its characters; the caller deletes it.
HFONT CreateMakerFont(double scale);
// The client area it opens with at 96 DPI: room for the list's columns of a usual patch.
constexpr int kMakerOpeningWidth = 780;
constexpr int kMakerOpeningHeight = 600;

// The least client area at that scale.
SIZE MakerClientSize(double scale);
// The client area the window opens with at that scale: the opening size where the screen
// has room for it with a window of `style`, else as much as it has, never less than the
// least.
SIZE MakerOpeningSize(double scale, DWORD style, DWORD extendedStyle);
// Makes every control as a child of `window`, in tab order, each with `font`.
void CreateMakerControls(HWND window, HINSTANCE instance, HFONT font, double scale);
// Places the controls for the window's client area: the fields, the list, the bar and the
// result line take the room beyond the least size; the buttons at the right and the bottom
// keep to their edges.
void PlaceMakerControls(HWND window, double scale);
