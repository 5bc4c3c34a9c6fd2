// The patch maker's window: the window procedure hands each message to a handler. The
// making itself is the package tool's (tools/updpkg/patch_maker.h), on a thread of its
// own; the window gathers the request from its fields and shows the progress and the
// result.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/updmake/make_worker.h"
#include "app/updmake/maker_controls.h"
#include "app/updmake/maker_layout.h"
#include "app/updmake/maker_reasons.h"
#include "app/updmake/maker_settings.h"
#include "app/updmake/maker_texts.h"
#include "app/updmake/maker_window.h"
#include "app/updmake/record_list.h"
#include "package/names.h"
#include "tools/builder/package_build.h"
#include "tools/builder/tool_files.h"
#include "tools/updpkg/patcher_output.h"
#include "tools/updpkg/stub_location.h"
#include "tools/updpkg/title_option.h"

namespace {

// The window's state, made by WinMain and handed to the window at its creation.
struct MakerWindow {
  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  HFONT font = nullptr;
  double scale = 1.0;
  std::string settingsPath;
  std::unique_ptr<MakeJob> job;  // a run in progress, or the last one until the next
  bool running = false;
  bool closeAfterRun = false;  // Esc or the close box during a run: cancel, then close
  bool outputEdited = false;   // the user wrote the output: no more proposals
  bool proposing = false;      // the window itself is writing the output field
  std::string madeFolder;      // where the last patcher went, for "open folder"
};

MakerWindow* StateOf(HWND window) {
  return reinterpret_cast<MakerWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

std::string FieldText(HWND window, int id) {
  HWND field = GetDlgItem(window, id);
  const int length = GetWindowTextLengthA(field);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  GetWindowTextA(field, &text[0], length + 1);
  text.resize(static_cast<std::size_t>(lstrlenA(text.c_str())));
  return text;
}

bool Checked(HWND window, int id) {
  return SendMessageA(GetDlgItem(window, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetChecked(HWND window, int id, bool checked) {
  SendMessageA(GetDlgItem(window, id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// A folder as typed or dropped, without the separator a person may add at its end (one
// that is the second byte of a double-byte character stays: it is no separator).
std::string FolderOf(std::string text) {
  while (text.size() > 3) {
    const char* last = CharPrevA(text.c_str(), text.c_str() + text.size());
    if (last != text.c_str() + text.size() - 1 || (*last != '\\' && *last != '/')) {
      break;
    }
    text.pop_back();
  }
  return text;
}

// The window's texts are code page 932 whatever the system's code page; a box that has to
// show a character outside it is a wide one.
std::wstring Widened(const std::string& text) {
  const int length =
      MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  }
  return wide;
}

// `format` with each "%s" or "%d" replaced by the next of `values`, in order.
std::wstring WideFormat(const char* format, std::initializer_list<std::wstring> values) {
  const std::wstring wide = Widened(format);
  std::wstring text;
  auto value = values.begin();
  for (std::size_t at = 0; at < wide.size(); ++at) {
    if (wide[at] == L'%' && at + 1 < wide.size() &&
        (wide[at + 1] == L's' || wide[at + 1] == L'd') && value != values.end()) {
      text += *value++;
      ++at;
    } else {
      text += wide[at];
    }
  }
  return text;
}

std::wstring FieldTextWide(HWND window, int id) {
  HWND field = GetDlgItem(window, id);
  const int length = GetWindowTextLengthW(field);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(field, &text[0], length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

// The code page 932 bytes of `text`; false when a character has none (no look-alike
// stands in for it: it would name another file, or show another title).
bool Cp932Of(const std::wstring& text, std::string* bytes) {
  bytes->clear();
  if (text.empty()) {
    return true;
  }
  BOOL lossy = FALSE;
  const int length =
      WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                          nullptr, 0, nullptr, &lossy);
  if (length <= 0 || lossy) {
    return false;
  }
  bytes->assign(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                      &(*bytes)[0], length, nullptr, &lossy);
  return !lossy;
}

// Each character of `text` that code page 932 lacks, once, as 「é」(U+00E9): the author
// sees which one to replace, and its number where the box's font cannot draw it.
std::wstring CharactersOutside932(const std::wstring& text) {
  std::wstring listed;
  std::set<std::wstring> seen;
  for (std::size_t at = 0; at < text.size();) {
    const bool pair = text[at] >= 0xD800 && text[at] <= 0xDBFF && at + 1 < text.size() &&
                      text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
    const std::wstring character = text.substr(at, pair ? 2 : 1);
    at += character.size();
    std::string ignored;
    if (Cp932Of(character, &ignored) || !seen.insert(character).second) {
      continue;
    }
    const unsigned long point =
        pair ? 0x10000UL + ((static_cast<unsigned long>(character[0]) - 0xD800) << 10) +
                   (static_cast<unsigned long>(character[1]) - 0xDC00)
             : static_cast<unsigned long>(character[0]);
    char number[16];
    std::snprintf(number, sizeof number, "U+%04lX", point);
    listed += (listed.empty() ? L"" : Widened("、")) + Widened("「") + character + Widened("」(") +
              Widened(number) + Widened(")");
  }
  return listed;
}

// The product's name as the patcher carries it: code page 932 whatever the system's code
// page, and nothing the restorer would refuse to show. False with the box's text.
bool ProductTitle(HWND window, PatcherTitle* title, std::wstring* problem) {
  const std::wstring wide = FieldTextWide(window, kProductEdit);
  title->given = !wide.empty();
  title->text.clear();
  if (wide.empty()) {
    return true;
  }
  if (!Cp932Of(wide, &title->text)) {
    *problem = WideFormat(kMakerTitleNotConvertible, {CharactersOutside932(wide)});
    return false;
  }
  switch (CheckProductName(reinterpret_cast<const std::uint8_t*>(title->text.data()),
                           static_cast<std::int32_t>(title->text.size()), Cp932LeadByte)) {
    case ProductNameProblem::TooLong:
      *problem = WideFormat(kMakerTitleTooLong, {Widened(std::to_string(title->text.size()))});
      return false;
    case ProductNameProblem::ControlCharacter:
    case ProductNameProblem::HalfCharacter:
      *problem = Widened(kMakerTitleControl);
      return false;
    case ProductNameProblem::None:
    case ProductNameProblem::Empty:
      break;
  }
  return true;
}

// A file name made from the product's name: the characters no file name may hold become
// "_", whole characters at a time.
std::string FileNameOf(const std::string& product) {
  std::string name;
  for (const char* at = product.c_str(); *at != '\0';) {
    const char* next = CharNextA(at);
    if (next == at + 1 && (static_cast<unsigned char>(*at) < 0x20 ||
                           std::string("\\/:*?\"<>|").find(*at) != std::string::npos)) {
      name += '_';
    } else {
      name.append(at, next);
    }
    at = next;
  }
  return name;
}

// The patcher goes beside the new version's folder, named after the product.
void ProposeOutput(MakerWindow* state) {
  if (state->outputEdited) {
    return;
  }
  const std::string product = FileNameOf(FieldText(state->window, kProductEdit));
  const std::string newFolder = FolderOf(FieldText(state->window, kNewFolderEdit));
  const std::string folder = newFolder.empty() ? std::string() : ParentFolder(newFolder);
  const std::string output =
      folder + (product.empty() ? std::string(kMakerDefaultOutput) : product + kMakerOutputSuffix);
  state->proposing = true;
  SetDlgItemTextA(state->window, kOutputEdit, output.c_str());
  state->proposing = false;
}

// The undo patcher beside the patcher: "X_undo.exe" for "X.exe".
std::string UndoOutputOf(const std::string& output) {
  const std::size_t dot = output.rfind('.');
  const std::size_t slash = output.find_last_of("\\/");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return output + kMakerUndoSuffix;
  }
  return output.substr(0, dot) + kMakerUndoSuffix + output.substr(dot);
}

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == 0x3000;  // the ideographic space as well
}

std::wstring Trimmed(const std::wstring& text) {
  std::size_t from = 0;
  std::size_t to = text.size();
  while (from < to && IsBlank(text[from])) {
    ++from;
  }
  while (to > from && IsBlank(text[to - 1])) {
    --to;
  }
  return text.substr(from, to - from);
}

// The renamed files, one "OLD=NEW" a line, as the console's --map takes each; blank lines
// are passed over. A Japanese input method gives the full-width "＝" as readily as "=",
// and blanks around the names are no part of them (Windows drops a trailing one anyway).
// False with the box's text for the first line that cannot be read, by its number.
bool MapsOfField(HWND window, std::vector<NameMap>* maps, std::wstring* problem) {
  const std::wstring text = FieldTextWide(window, kMapEdit);
  int number = 0;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) {
      end = text.size();
    }
    std::wstring line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == L'\r') {
      line.pop_back();
    }
    for (wchar_t& c : line) {
      c = c == 0xFF1D ? L'=' : c;
    }
    line = Trimmed(line);
    if (line.empty()) {
      continue;
    }
    const std::size_t equals = line.find(L'=');
    const std::wstring oldName = Trimmed(line.substr(0, equals == std::wstring::npos ? 0 : equals));
    const std::wstring newName =
        equals == std::wstring::npos ? std::wstring() : Trimmed(line.substr(equals + 1));
    if (oldName.empty() || newName.empty() || newName.find(L'=') != std::wstring::npos) {
      *problem = WideFormat(kMakerBadMap,
                            {WideFormat(kMakerMapLine, {Widened(std::to_string(number)), line})});
      return false;
    }
    std::string oldBytes;
    std::string newBytes;
    if (!Cp932Of(oldName, &oldBytes) || !Cp932Of(newName, &newBytes)) {
      *problem =
          WideFormat(kMakerBadMap, {WideFormat(kMakerMapNoForm, {Widened(std::to_string(number)),
                                                                 CharactersOutside932(line)})});
      return false;
    }
    NameMap map;
    std::string error;
    if (!ParseNameMap(oldBytes + "=" + newBytes, &map, &error)) {
      *problem = WideFormat(kMakerBadMap, {Widened(WindowReason(error))});
      return false;
    }
    maps->push_back(map);
  }
  return true;
}

MakerSettings SettingsOfFields(HWND window) {
  MakerSettings settings;
  settings.oldFolder = FieldText(window, kOldFolderEdit);
  settings.newFolder = FieldText(window, kNewFolderEdit);
  settings.product = FieldText(window, kProductEdit);
  settings.output = FieldText(window, kOutputEdit);
  settings.maps = FieldText(window, kMapEdit);
  settings.sums = Checked(window, kSumsCheck);
  settings.timeOnly = Checked(window, kTimeOnlyCheck);
  settings.undo = Checked(window, kUndoCheck);
  settings.admin = Checked(window, kAdminCheck);
  settings.block = SendMessageA(GetDlgItem(window, kBlockCombo), CB_GETCURSEL, 0, 0) == 1 ? 1 : 8;
  return settings;
}

void ShowSettings(MakerWindow* state, const MakerSettings& settings) {
  HWND window = state->window;
  SetDlgItemTextA(window, kOldFolderEdit, settings.oldFolder.c_str());
  SetDlgItemTextA(window, kNewFolderEdit, settings.newFolder.c_str());
  SetDlgItemTextA(window, kProductEdit, settings.product.c_str());
  SetDlgItemTextA(window, kMapEdit, settings.maps.c_str());
  if (!settings.output.empty() && settings.output != FieldText(window, kOutputEdit)) {
    state->proposing = true;
    SetDlgItemTextA(window, kOutputEdit, settings.output.c_str());
    state->proposing = false;
    state->outputEdited = true;
  }
  SetChecked(window, kSumsCheck, settings.sums);
  SetChecked(window, kTimeOnlyCheck, settings.timeOnly);
  SetChecked(window, kUndoCheck, settings.undo);
  SetChecked(window, kAdminCheck, settings.admin);
  SendMessageA(GetDlgItem(window, kBlockCombo), CB_SETCURSEL, settings.block == 1 ? 1 : 0, 0);
}

int ShowBox(HWND window, const char* text, UINT icon) {
  return MessageBoxA(window, text, icon == MB_ICONERROR ? kMakerErrorCaption : kMakerDoneCaption,
                     MB_OK | icon);
}

// A box that names a character the system's code page may lack.
void ShowWideFailure(HWND window, const std::wstring& text) {
  MessageBoxW(window, text.c_str(), Widened(kMakerErrorCaption).c_str(), MB_OK | MB_ICONERROR);
}

// A box whose text has one "%s": what to do, then the detail in the window's words.
void ShowFailure(HWND window, const char* format, const std::string& detail) {
  std::string text(std::string(format).size() + detail.size() + 1, '\0');
  std::snprintf(&text[0], text.size(), format, detail.c_str());
  text.resize(std::string(text.c_str()).size());
  ShowBox(window, text.c_str(), MB_ICONERROR);
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Both fields name one folder, under whatever spelling (a trailing separator, another case,
// a short name): the build would find nothing to do, and say only that.
bool SameFolder(const std::string& oldDir, const std::string& newDir) {
  FoundFile oldFolder;
  FoundFile newFolder;
  return StatHostFile(oldDir, &oldFolder) && StatHostFile(newDir, &newFolder) &&
         SameFile(oldFolder.identity, newFolder.identity);
}

void SetRunning(MakerWindow* state, bool running) {
  HWND window = state->window;
  state->running = running;
  const int fields[] = {kOldFolderEdit, kOldFolderBrowse, kNewFolderEdit, kNewFolderBrowse,
                        kProductEdit,   kOutputEdit,      kMapEdit,       kSumsCheck,
                        kTimeOnlyCheck, kUndoCheck,       kBlockCombo,    kAdminCheck,
                        kMakeButton};
  for (int id : fields) {
    EnableWindow(GetDlgItem(window, id), !running);
  }
  EnableWindow(GetDlgItem(window, kCancelButton), running);
  if (running) {
    EnableWindow(GetDlgItem(window, kOpenFolderButton), FALSE);
    SetFocus(GetDlgItem(window, kCancelButton));
  } else {
    SetFocus(GetDlgItem(window, kMakeButton));
  }
}

// The share of the bar each stage takes, in per mille: the build and the trials read
// every file, writing the patcher is quick.
struct StageSpan {
  int from;
  int to;
};

StageSpan SpanOf(MakeStage stage, bool undo) {
  static const StageSpan kAlone[] = {{0, 600},     {600, 650},   {650, 1000},
                                     {1000, 1000}, {1000, 1000}, {1000, 1000}};
  static const StageSpan kWithUndo[] = {{0, 350},   {350, 380}, {380, 550},
                                        {550, 850}, {850, 870}, {870, 1000}};
  const int index = static_cast<int>(stage);
  return undo ? kWithUndo[index] : kAlone[index];
}

const char* StageText(MakeStage stage) {
  switch (stage) {
    case MakeStage::Build:
      return kMakerBuilding;
    case MakeStage::Embed:
    case MakeStage::UndoEmbed:
      return kMakerEmbedding;
    case MakeStage::Trial:
      return kMakerTrying;
    case MakeStage::UndoBuild:
      return kMakerUndoBuilding;
    case MakeStage::UndoTrial:
      return kMakerUndoTrying;
  }
  return "";
}

// ---- handlers ---------------------------------------------------------------------

// What the run would write over, one a line; empty when both names are free.
std::string ExistingOutputs(const MakeRequest& request) {
  std::string existing;
  for (const std::string* output : {&request.embed.output, &request.undoOutput}) {
    if (!output->empty() && IsFile(*output)) {
      existing += (existing.empty() ? "" : "\n") + *output;
    }
  }
  return existing;
}

// The refusals the window makes itself, before a thread is started: each names the field
// to change. False when one was shown.
bool RequestAccepted(HWND window, MakeRequest* request) {
  const MakeFailure found = CheckMakeInputs(*request);
  if (found == MakeFailure::OldFolder) {
    ShowBox(window, kMakerNoOldFolder, MB_ICONERROR);
    return false;
  }
  if (found == MakeFailure::NewFolder) {
    ShowBox(window, kMakerNoNewFolder, MB_ICONERROR);
    return false;
  }
  if (SameFolder(request->build.oldDir, request->build.newDir)) {
    ShowFailure(window, kMakerSameFolder, request->build.newDir);
    return false;
  }
  if (found == MakeFailure::Output) {
    ShowBox(window, kMakerNoOutput, MB_ICONERROR);
    return false;
  }
  if (found == MakeFailure::OutputInside) {
    ShowBox(window, kMakerOutputInFolder, MB_ICONERROR);
    return false;
  }
  const std::string outputFolder = ParentFolder(request->embed.output);
  if (!outputFolder.empty() && !IsFolder(outputFolder)) {
    ShowFailure(window, kMakerNoOutputFolder, outputFolder);
    return false;
  }
  for (const std::string* output : {&request->embed.output, &request->undoOutput}) {
    if (!output->empty() && IsFolder(*output)) {
      ShowFailure(window, kMakerOutputIsFolder, *output);
      return false;
    }
  }
  std::wstring problem;
  if (!ProductTitle(window, &request->embed.title, &problem) ||
      !MapsOfField(window, &request->build.maps, &problem)) {
    ShowWideFailure(window, problem);
    return false;
  }
  // Asked last: a refusal above needs no answer first.
  const std::string existing = ExistingOutputs(*request);
  if (!existing.empty()) {
    std::string text(std::string(kMakerOverwrite).size() + existing.size() + 1, '\0');
    std::snprintf(&text[0], text.size(), kMakerOverwrite, existing.c_str());
    if (MessageBoxA(window, text.c_str(), kMakerDoneCaption,
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      return false;
    }
  }
  return true;
}

void OnMake(MakerWindow* state) {
  HWND window = state->window;
  if (state->running) {
    return;
  }
  auto job = std::make_unique<MakeJob>();
  MakeRequest& request = job->request;
  request.build.oldDir = FolderOf(FieldText(window, kOldFolderEdit));
  request.build.newDir = FolderOf(FieldText(window, kNewFolderEdit));
  request.embed.output = FieldText(window, kOutputEdit);
  request.build.sums = Checked(window, kSumsCheck);
  request.embed.noSums = !request.build.sums;
  request.build.skipTimeOnly = !Checked(window, kTimeOnlyCheck);
  request.build.blockSize =
      SendMessageA(GetDlgItem(window, kBlockCombo), CB_GETCURSEL, 0, 0) == 1 ? 1 : 8;
  request.undoOutput = Checked(window, kUndoCheck) ? UndoOutputOf(request.embed.output) : "";
  request.embed.admin = Checked(window, kAdminCheck);
  request.removeAllOnFailure = true;
  if (!RequestAccepted(window, &request)) {
    return;
  }
  SaveSettings(state->settingsPath, SettingsOfFields(window));
  job->window = window;
  state->job = std::move(job);
  // The make button comes back only with the run's result in the status line.
  SetRunning(state, true);
  ShowRecordRows(GetDlgItem(window, kRecordList), {}, state->scale);
  SendMessageA(GetDlgItem(window, kProgressBar), PBM_SETPOS, 0, 0);
  SetDlgItemTextA(window, kStatusText, kMakerBuilding);
  if (!StartMakeJob(state->job.get())) {
    SetDlgItemTextA(window, kStatusText, "");
    SetRunning(state, false);
    ShowBox(window, kMakerNoThread, MB_ICONERROR);
  }
}

void OnProgress(MakerWindow* state, MakeStage stage, int mille) {
  if (!state->running || state->job == nullptr) {
    return;
  }
  const StageSpan span = SpanOf(stage, !state->job->request.undoOutput.empty());
  const int position = span.from + (span.to - span.from) * mille / 1000;
  SendMessageA(GetDlgItem(state->window, kProgressBar), PBM_SETPOS, position, 0);
  if (!state->job->cancel.load()) {
    SetDlgItemTextA(state->window, kStatusText, StageText(stage));
  }
}

// The differing files of a failed trial, one a line, cut where a box would run off the
// screen.
std::string DifferingLines(const TrialReport& report) {
  std::string lines = report.error.empty() ? std::string() : WindowReason(report.error);
  int shown = 0;
  // The restorer's own boxes are in its Japanese already.
  for (const auto* group : {&report.differing, &report.boxes}) {
    for (const std::string& line : *group) {
      if (shown++ == 12) {
        return lines + "\n...";
      }
      lines +=
          (lines.empty() ? "" : "\n") + (group == &report.differing ? TrialDifference(line) : line);
    }
  }
  return lines;
}

// The name of a path's file, for the status line: the folder is in the output field.
std::string FileNamePart(const std::string& path) {
  const std::string folder = ParentFolder(path);
  return path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : path;
}

void ShowMadeResult(MakerWindow* state, const MakeResult& result, const MakeRequest& request) {
  char text[2048];
  const std::string made = FileNamePart(request.embed.output);
  if (result.tried) {
    std::snprintf(text, sizeof text, kMakerMade, made.c_str(),
                  static_cast<int>(result.trial.equalFiles));
  } else {
    std::snprintf(text, sizeof text, kMakerMadeUntried, made.c_str());
  }
  std::string status = text;
  if (result.undoMade) {
    std::snprintf(text, sizeof text, kMakerUndoMade, FileNamePart(request.undoOutput).c_str(),
                  static_cast<int>(result.undoTrial.equalFiles));
    status += text;
  }
  SetDlgItemTextA(state->window, kStatusText, status.c_str());
  state->madeFolder = ParentFolder(request.embed.output);
  EnableWindow(GetDlgItem(state->window, kOpenFolderButton), !state->madeFolder.empty());
  SendMessageA(GetDlgItem(state->window, kProgressBar), PBM_SETPOS, 1000, 0);
}

// Where the window looked for upd.exe, one a line; `found` tells whether one is there (then
// it is no restorer the tool can take).
std::string StubPlaces(bool* found) {
  std::string places;
  *found = false;
  for (const std::string& candidate : StubCandidates(ToolDirectory())) {
    places += (places.empty() ? "" : "\n") + candidate;
    *found = *found || IsFile(candidate);
  }
  return places;
}

bool HasRefusedRows(const MakeResult& result) {
  for (const MakeRow& row : result.rows) {
    if (row.refused) {
      return true;
    }
  }
  return false;
}

void ShowFailedResult(HWND window, const MakeResult& result, const MakeRequest& request) {
  switch (result.failure) {
    case MakeFailure::Stub: {
      bool found = false;
      const std::string places = StubPlaces(&found);
      if (found) {
        ShowFailure(window, kMakerBadStub, WindowReason(result.error));
      } else {
        ShowFailure(window, kMakerNoStub, places);
      }
      break;
    }
    case MakeFailure::OldFolder:
      ShowBox(window, kMakerNoOldFolder, MB_ICONERROR);
      break;
    case MakeFailure::NewFolder:
      ShowBox(window, kMakerNoNewFolder, MB_ICONERROR);
      break;
    case MakeFailure::Output:
    case MakeFailure::OutputInside:
      ShowFailure(window, kMakerOutputNotWritable, WindowReason(result.error));
      break;
    case MakeFailure::Embed:
      // A build without a record: the two versions are the same (perhaps but for times).
      if (result.rows.empty()) {
        ShowBox(window,
                (std::string(kMakerNoDifference) +
                 (request.build.skipTimeOnly ? kMakerNoDifferenceTimeOnly : ""))
                    .c_str(),
                MB_ICONERROR);
      } else {
        ShowFailure(window, kMakerEmbedFailed, WindowReason(result.error));
      }
      break;
    case MakeFailure::Trial:
      ShowFailure(window, kMakerTrialFailed, DifferingLines(result.trial));
      break;
    case MakeFailure::UndoBuild:
    case MakeFailure::UndoEmbed:
      ShowFailure(window, kMakerUndoFailed, WindowReason(result.error));
      break;
    case MakeFailure::UndoTrial:
      ShowFailure(window, kMakerUndoTrialFailed, DifferingLines(result.undoTrial));
      break;
    default:
      ShowFailure(window, kMakerBuildFailed,
                  WindowReason(result.error) + (HasRefusedRows(result) ? kMakerSeeList : ""));
      break;
  }
}

void OnMakeDone(MakerWindow* state) {
  if (state->job == nullptr) {
    return;
  }
  EndMakeJob(state->job.get());
  const MakeResult& result = state->job->result;
  ShowRecordRows(GetDlgItem(state->window, kRecordList), result.rows, state->scale);
  const bool failed = result.status != 0 && result.failure != MakeFailure::Cancelled;
  if (result.failure == MakeFailure::Cancelled) {
    SetDlgItemTextA(state->window, kStatusText, kMakerCancelled);
    SendMessageA(GetDlgItem(state->window, kProgressBar), PBM_SETPOS, 0, 0);
  } else if (result.status == 0) {
    ShowMadeResult(state, result, state->job->request);
  } else {
    SetDlgItemTextA(state->window, kStatusText, "");
    SendMessageA(GetDlgItem(state->window, kProgressBar), PBM_SETPOS, 0, 0);
  }
  // The make button comes back with the result in the status line, as a person sees it.
  SetRunning(state, false);
  if (failed && !state->closeAfterRun) {
    ShowFailedResult(state->window, result, state->job->request);
  }
  if (state->closeAfterRun) {
    PostMessageA(state->window, WM_CLOSE, 0, 0);
  }
}

void OnCancel(MakerWindow* state) {
  if (state->running && state->job != nullptr) {
    state->job->cancel.store(true);
    SetDlgItemTextA(state->window, kStatusText, kMakerCancelling);
    EnableWindow(GetDlgItem(state->window, kCancelButton), FALSE);
  }
}

// The folder a picker opens at for `text`: the folder itself, or the nearest one above it
// that is there (a version's folder not made yet, an output in a folder since removed).
std::string NearestFolder(const std::string& text) {
  for (std::string folder = FolderOf(text); !folder.empty();
       folder = FolderOf(ParentFolder(folder))) {
    if (IsFolder(folder)) {
      return folder;
    }
  }
  return "";
}

int CALLBACK SelectAtStart(HWND picker, UINT message, LPARAM, LPARAM folder) {
  if (message == BFFM_INITIALIZED && folder != 0) {
    SendMessageA(picker, BFFM_SETSELECTIONA, TRUE, folder);
  }
  return 0;
}

// The picker opens at the field's folder; an empty field opens beside the other version,
// where a product's releases usually lie side by side.
void OnBrowse(MakerWindow* state, int field, const char* title) {
  const int other = field == kOldFolderEdit ? kNewFolderEdit : kOldFolderEdit;
  std::string start = NearestFolder(FieldText(state->window, field));
  if (start.empty()) {
    const std::string beside = FolderOf(FieldText(state->window, other));
    start = beside.empty() ? std::string() : NearestFolder(ParentFolder(beside));
  }
  char chosen[MAX_PATH] = "";
  BROWSEINFOA info{};
  info.hwndOwner = state->window;
  info.pszDisplayName = chosen;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = &SelectAtStart;
  info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  if (item == nullptr) {
    return;
  }
  if (SHGetPathFromIDListA(item, chosen)) {
    SetDlgItemTextA(state->window, field, chosen);
  }
  CoTaskMemFree(item);
}

// The patcher's file, in a save dialog that opens in the output's folder with its name.
// Whether to write over an existing file is asked when the patcher is made, not here.
void OnBrowseOutput(MakerWindow* state) {
  const std::string output = FieldText(state->window, kOutputEdit);
  const std::string folder = NearestFolder(ParentFolder(output));
  char chosen[MAX_PATH] = "";
  const std::string name = output.substr(ParentFolder(output).size());
  if (name.size() < sizeof chosen) {
    name.copy(chosen, name.size());
  }
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = state->window;
  dialog.lpstrFilter = kMakerOutputFilter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = chosen;
  dialog.nMaxFile = sizeof chosen;
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = kMakerBrowseOutput;
  dialog.lpstrDefExt = "exe";
  // The program's current folder stays where it was: the fields may hold relative paths.
  dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (GetSaveFileNameA(&dialog)) {
    SetDlgItemTextA(state->window, kOutputEdit, chosen);
  }
}

// A changed field makes the last run's list and result line stale: they would describe a
// patcher these fields no longer make.
void ClearResult(MakerWindow* state) {
  if (state->running) {
    return;
  }
  ShowRecordRows(GetDlgItem(state->window, kRecordList), {}, state->scale);
  SendMessageA(GetDlgItem(state->window, kProgressBar), PBM_SETPOS, 0, 0);
  SetDlgItemTextA(state->window, kStatusText, kMakerReady);
  state->madeFolder.clear();
  EnableWindow(GetDlgItem(state->window, kOpenFolderButton), FALSE);
}

// A folder dropped on a field's row goes into that field; dropped anywhere else, it fills
// the old version's field first, then the new one's.
void OnDropFiles(MakerWindow* state, HDROP drop) {
  char path[MAX_PATH];
  POINT at{};
  DragQueryPoint(drop, &at);
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  const UINT got = count > 0 ? DragQueryFileA(drop, 0, path, sizeof path) : 0;
  DragFinish(drop);
  if (state->running || got == 0 || got >= sizeof path) {
    return;
  }
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return;
  }
  int field = 0;
  for (int id : {kOldFolderEdit, kNewFolderEdit}) {
    RECT box;
    GetWindowRect(GetDlgItem(state->window, id), &box);
    MapWindowPoints(nullptr, state->window, reinterpret_cast<POINT*>(&box), 2);
    if (at.y >= box.top && at.y < box.bottom) {
      field = id;
    }
  }
  if (field == 0) {
    field = FieldText(state->window, kOldFolderEdit).empty() ? kOldFolderEdit : kNewFolderEdit;
  }
  SetDlgItemTextA(state->window, field, path);
}

void OnOpenFolder(MakerWindow* state) {
  if (!state->madeFolder.empty()) {
    ShellExecuteA(state->window, "open", state->madeFolder.c_str(), nullptr, nullptr,
                  SW_SHOWNORMAL);
  }
}

void OnClose(MakerWindow* state) {
  if (state->running) {
    // Nothing half-made stays: the run removes what it wrote, then the window closes.
    state->closeAfterRun = true;
    OnCancel(state);
    return;
  }
  SaveSettings(state->settingsPath, SettingsOfFields(state->window));
  DestroyWindow(state->window);
}

// Whether the notification `code` from the control `id` is a change of what the fields ask.
bool ChangesAField(int id, int code) {
  switch (id) {
    case kOldFolderEdit:
    case kNewFolderEdit:
    case kProductEdit:
    case kOutputEdit:
    case kMapEdit:
      return code == EN_CHANGE;
    case kSumsCheck:
    case kTimeOnlyCheck:
    case kUndoCheck:
    case kAdminCheck:
      return code == BN_CLICKED;
    case kBlockCombo:
      return code == CBN_SELCHANGE;
    default:
      return false;
  }
}

void OnCommand(MakerWindow* state, int id, int code) {
  if (ChangesAField(id, code)) {
    ClearResult(state);
  }
  switch (id) {
    case kMakeButton:
      OnMake(state);
      break;
    case kCloseButton:
      OnClose(state);
      break;
    case kCancelButton:
      OnCancel(state);
      break;
    case kOldFolderBrowse:
      OnBrowse(state, kOldFolderEdit, kMakerBrowseOld);
      break;
    case kNewFolderBrowse:
      OnBrowse(state, kNewFolderEdit, kMakerBrowseNew);
      break;
    case kOutputBrowse:
      OnBrowseOutput(state);
      break;
    case kOpenFolderButton:
      OnOpenFolder(state);
      break;
    case kProductEdit:
    case kNewFolderEdit:
      if (code == EN_CHANGE) {
        ProposeOutput(state);
      }
      break;
    case kOutputEdit:
      if (code == EN_CHANGE && !state->proposing) {
        state->outputEdited = true;
      }
      break;
    default:
      break;
  }
}

void OnSize(MakerWindow* state) {
  PlaceMakerControls(state->window, state->scale);
  FitRecordColumns(GetDlgItem(state->window, kRecordList), state->scale);
}

// The window shrinks no further than the size its controls were laid out for.
void OnMinMaxInfo(const MakerWindow* state, MINMAXINFO* limits) {
  const SIZE least = MakerClientSize(state->scale);
  RECT frame{0, 0, least.cx, least.cy};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(state->window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(state->window, GWL_EXSTYLE)));
  limits->ptMinTrackSize.x = frame.right - frame.left;
  limits->ptMinTrackSize.y = frame.bottom - frame.top;
}

void OnCreate(HWND window, MakerWindow* state) {
  state->window = window;
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  state->font = CreateMakerFont(state->scale);
  CreateMakerControls(window, state->instance, state->font, state->scale);
  AddRecordColumns(GetDlgItem(window, kRecordList), state->scale);
  SendMessageA(GetDlgItem(window, kProgressBar), PBM_SETRANGE32, 0, 1000);
  state->settingsPath = SettingsPath();
  ShowSettings(state, LoadSettings(state->settingsPath));
  ProposeOutput(state);
}

LRESULT CALLBACK MakerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MakerWindow* state = StateOf(window);
  switch (message) {
    case WM_CREATE:
      OnCreate(window,
               static_cast<MakerWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
      return 0;
    case WM_COMMAND:
      OnCommand(state, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_DROPFILES:
      OnDropFiles(state, reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_SIZE:
      if (state != nullptr && wParam != SIZE_MINIMIZED) {
        OnSize(state);
      }
      return 0;
    case WM_GETMINMAXINFO:
      // It comes before WM_CREATE, when the window has no state yet.
      if (state != nullptr) {
        OnMinMaxInfo(state, reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case kMakeProgressMessage:
      OnProgress(state, static_cast<MakeStage>(wParam), static_cast<int>(lParam));
      return 0;
    case kMakeDoneMessage:
      OnMakeDone(state);
      return 0;
    case DM_GETDEFID:
      // Enter in a field presses the make button, as in a dialog.
      return MAKELONG(kMakeButton, DC_HASDEFID);
    case WM_CLOSE:
      OnClose(state);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      if (state != nullptr) {
        if (state->font != nullptr) {
          DeleteObject(state->font);
        }
        delete state;
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      }
      return DefWindowProcA(window, message, wParam, lParam);
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

HWND OpenMakerWindow(HINSTANCE instance, int show) {
  auto* state = new MakerWindow;
  state->instance = instance;
  state->scale = ScreenScale();
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &MakerWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kMakerClassName;
  WNDCLASSA known;
  if (!GetClassInfoA(instance, kMakerClassName, &known)) {
    RegisterClassA(&windowClass);
  }
  const DWORD style =
      WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;
  const DWORD extendedStyle = WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES;
  const SIZE opening = MakerOpeningSize(state->scale, style, extendedStyle);
  RECT frame{0, 0, opening.cx, opening.cy};
  AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
  HWND window = CreateWindowExA(extendedStyle, kMakerClassName, kMakerTitle, style, CW_USEDEFAULT,
                                CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                nullptr, nullptr, instance, state);
  if (window == nullptr) {
    delete state;
    return nullptr;
  }
  ShowWindow(window, show);
  UpdateWindow(window);
  SetFocus(GetDlgItem(window, kOldFolderEdit));
  return window;
}

int RunMakerWindow(HWND window) {
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    // Tab, Enter, Esc and the mnemonics as in a dialog.
    if (!IsDialogMessageA(window, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  return static_cast<int>(message.wParam);
}
