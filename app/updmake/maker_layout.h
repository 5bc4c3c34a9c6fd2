// The maker window's controls: where each goes at 96 DPI, scaled by the screen's DPI, in
// the tab order a keyboard user walks them, with a font that shows Japanese.
#pragma once

#include <windows.h>

// The client area at 96 DPI.
constexpr int kMakerClientWidth = 660;
constexpr int kMakerClientHeight = 566;

// The screen's DPI over 96 (1.0 on a screen of 96 DPI, 1.5 at 144).
double ScreenScale();
// A font of 10 points at that scale, with the Japanese character set, so that the font
// mapper picks a face that has its characters; the caller deletes it.
HFONT CreateMakerFont(double scale);
// Makes every control as a child of `window`, in tab order, each with `font`.
void CreateMakerControls(HWND window, HINSTANCE instance, HFONT font, double scale);
