// The maker window's class name and its controls' identifiers: the window's layout makes
// them, and a test that drives the window through its messages finds them by these.
#pragma once

constexpr char kMakerClassName[] = "updmake";

enum MakerControl : int {
  kOldFolderEdit = 101,
  kOldFolderBrowse,
  kNewFolderEdit,
  kNewFolderBrowse,
  kProductEdit,
  kOutputEdit,
  kSumsCheck,
  kTimeOnlyCheck,
  kUndoCheck,
  kBlockCombo,
  kRecordList,
  kProgressBar,
  kStatusText,
  kOpenFolderButton,
  kCancelButton,
  kMapEdit,       // renamed files, one OLD=NEW a line
  kAdminCheck,    // the patchers ask for administrator rights
  kOutputBrowse,  // picks the patcher's file
  // IDOK and IDCANCEL: Enter makes, Esc closes, as a dialog's buttons do.
  kMakeButton = 1,
  kCloseButton = 2,
};
