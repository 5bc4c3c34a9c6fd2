// Making a patcher from two folders: the package built, embedded into a copy of the stub,
// tried on a copy of the old folder, and, when asked, the undo patcher made and tried the
// same way. The console's 'updpkg make' and the maker's window are two views of this one
// run: the console prints as it goes, the window shows the result and the progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/builder/package_build.h"
#include "tools/updpkg/embed_patcher.h"
#include "tools/updpkg/patch_trial.h"

constexpr int kExitTrialFailed = 4;

struct MakeRequest {
  BuildOptions build;  // oldDir, newDir and the build's options; its outputs are the maker's
  EmbedRequest embed;  // output, stub and title
  bool trial = true;
  std::string undoOutput;  // empty: no undo patcher (it needs the trial's result)
  // The console keeps a tried patcher when only its undo fails, as it always has; a window
  // whose user asked for both leaves neither.
  bool removeAllOnFailure = false;
};

enum class MakeStage { Build, Embed, Trial, UndoBuild, UndoEmbed, UndoTrial };

struct MakeProgress {
  // Called on the making thread: the stage and how far into it, 0 to 1.
  void (*onStage)(void* context, MakeStage stage, double fraction) = nullptr;
  void* context = nullptr;
  // Set from another thread; read between the steps and between the build's records.
  const std::atomic<bool>* cancel = nullptr;
};

// Where a run stopped, so that a window can say what to do about it.
enum class MakeFailure {
  None,
  Stub,          // the restorer program to copy is missing or no restorer
  OldFolder,     // the old version's folder is missing or unreadable
  NewFolder,     // the new version's folder
  Output,        // the output's folder cannot be written, or no output is named
  OutputInside,  // the output would go into the old or the new version's folder
  Build,         // the build refused (a name, a size, a time) or failed
  Embed,         // the patcher could not be written
  Trial,         // the patcher did not restore the new version: removed
  UndoBuild,     // the same for the undo patcher
  UndoEmbed,
  UndoTrial,
  Cancelled,
};

// One record of the package, as a list shows it. Names in code page 932, '\' separated.
struct MakeRow {
  std::string target;  // empty: the record retires `source`
  std::string source;  // empty: no source
  std::int64_t newSize = 0;
  std::int64_t recordSize = 0;
  std::int64_t copied = 0;  // bytes of the source taken as they are
  bool extended = false;
  bool timeOnly = false;
  bool beyondFixed = false;  // past the records the fixed package holds
  bool folder = false;       // makes a folder
  std::string reason;        // the build's word for where the record went
  // A name the build refused, in `target`: the build made no record, and the list shows
  // why in its place.
  bool refused = false;
  NameRefusal refusal = NameRefusal::NoPackageForm;
  WindowsNameProblem problem = WindowsNameProblem::None;  // WindowsCannotHold: which rule
  bool inOld = false;                                     // of the old version's folder
};

struct MakeResult {
  int status = 0;  // the console's exit status: 0, 3 refused or failed, 4 a trial failed
  MakeFailure failure = MakeFailure::None;
  std::string error;  // why, in the console's words; empty when made
  std::vector<MakeRow> rows;
  std::vector<std::string> warnings;  // of the build, worth telling
  bool tried = false;
  TrialReport trial;
  bool undoMade = false;
  bool undoTried = false;
  TrialReport undoTrial;
};

MakeResult MakePatcher(const MakeRequest& request, const MakeProgress& progress);

// What a window checks before it starts, in terms of the fields a person filled in: the two
// folders are there, an output is named, and it lies in neither folder (the build would
// read its own temporary files, and the maker writes nothing into the versions). The
// console leaves these to the build's own refusals. Reads only.
MakeFailure CheckMakeInputs(const MakeRequest& request);
// Why the output or the undo's output lies in the old or the new version's folder, naming
// the output as the request gives it; empty when neither does. Make refuses such an output
// before it builds. Reads only.
std::string OutputInsideVersions(const MakeRequest& request);

// The rows of a build's records: the fixed package's, then the extended package's; then
// a row for each name the build refused (both names of a pair Windows takes as one).
std::vector<MakeRow> RowsOfBuild(const BuildReport& report);

// Tries the patcher just written on a copy of `startDir` against `expectedDir` and prints
// the report; when the trial fails, the patcher goes. With `result`, the restored folder is
// kept there for the caller to remove.
bool TrialOrRemove(const std::string& startDir, const std::string& expectedDir,
                   const EmbedRequest& request, const PatcherContents& contents,
                   std::string* result, bool timeOnlySkipped, bool undo, TrialReport* report);
