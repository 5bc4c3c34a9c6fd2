// The run of 'updpkg make' and of the maker's window: build, embed, trial, undo. What it
// prints is the console's; what it returns is what a window shows.
#include "tools/updpkg/patch_maker.h"

#include <cstdio>
#include <set>
#include <tuple>

#include "package/extended_package.h"
#include "tools/builder/build_checksums.h"
#include "tools/builder/tool_files.h"
#include "tools/updpkg/commands.h"
#include "tools/updpkg/patcher_output.h"

namespace {

// One run: what it was asked, whom it tells, what it found.
struct MakeRun {
  const MakeRequest& request;
  const MakeProgress& progress;
  MakeResult* result;
  MakeStage stage;
};

// Records the stage as current before telling the window, so later build progress that carries no
// stage of its own lands in it; with no onStage callback only the stage is kept.
void Report(MakeRun* run, MakeStage stage, double fraction) {
  run->stage = stage;
  if (run->progress.onStage != nullptr) {
    run->progress.onStage(run->progress.context, stage, fraction);
  }
}

// A run without a cancel flag is never cancelled; the flag is polled between stages and during the
// build, never waited on.
bool Cancelled(const MakeRun& run) {
  return run.progress.cancel != nullptr && run.progress.cancel->load();
}

// Lets a callback that only holds a void pointer ask the run whether to stop.
bool CancelledForBuild(void* context) {
  return Cancelled(*static_cast<const MakeRun*>(context));
}

// The build's bytes, as a share of its stage.
struct BuildShare {
  MakeRun* run;
  // Zero until OnStart gives the build's byte total; until then OnProgress reports nothing, which
  // also keeps it from dividing by zero.
  std::int64_t total;
  static void OnStart(void* context, std::int64_t total) {
    static_cast<BuildShare*>(context)->total = total;
  }
  static void OnProgress(void* context, std::int64_t done) {
    auto* share = static_cast<BuildShare*>(context);
    // The fraction goes to whichever stage is current, Build or UndoBuild: with a total of 2000
    // bytes and 500 done, the stage is told 0.25.
    if (share->total > 0) {
      Report(share->run, share->run->stage,
             static_cast<double>(done) / static_cast<double>(share->total));
    }
  }
  static bool IsCancelled(void* context) {
    return CancelledForBuild(static_cast<BuildShare*>(context)->run);
  }
};

// Returns the exit status so callers can hand it straight on, as Fail(run, ..., Refuse(reason))
// does, printing and recording in one step.
int Refuse(const std::string& reason) {
  std::fprintf(stderr, "updpkg: refused, no program written: %s\n", reason.c_str());
  return kExitFailed;
}

// Any entry the stat finds counts, file or folder alike.
bool IsThere(const std::string& path) {
  FoundFile status;
  return StatHostFile(path, &status);
}

// Which of the inputs a failed build stumbled on: a folder that is not there says more to
// the user than the build's own words.
MakeFailure BuildFailure(const BuildOptions& options, const std::string& error, bool undo) {
  // A cancelled build is known only by this exact error text.
  if (error == "cancelled") {
    return MakeFailure::Cancelled;
  }
  // An undo's old folder is the trial's result and its new one the old version, so their absence
  // says nothing to the user; its failures are all UndoBuild.
  if (!undo && !IsThere(options.oldDir)) {
    return MakeFailure::OldFolder;
  }
  if (!undo && !IsThere(options.newDir)) {
    return MakeFailure::NewFolder;
  }
  return undo ? MakeFailure::UndoBuild : MakeFailure::Build;
}

// Builds the package of `options` into temporary files beside `outputBeside` (which also
// shows early that its folder can be written), which go whatever happens, and takes what
// the patcher carries from them.
int BuildContents(MakeRun* run, BuildOptions options, const std::string& outputBeside, bool undo,
                  PatcherContents* contents) {
  MakeResult& result = *run->result;
  std::string reason;
  OutputFile packageFile;
  // Opening the output's temporary file here fails early when the output's folder cannot be
  // written.
  if (!BeginOutput(outputBeside, &packageFile, &reason)) {
    result.failure = MakeFailure::Output;
    result.error = reason;
    return Refuse(reason);
  }
  // Only the temporary name is wanted: the build writes that path itself, so the stream is closed
  // before it starts.
  std::fclose(packageFile.stream);
  packageFile.stream = nullptr;
  options.output = packageFile.temporaryPath;
  // The extended package, when the build makes one, lies beside the temporary package
  // until it is read, and goes with it.
  options.extendedOutput = packageFile.temporaryPath + ".ext";
  BuildShare share{run, 0};
  const BuildReport report =
      BuildPackage(options, BuildProgress{&BuildShare::OnStart, &BuildShare::OnProgress, &share,
                                          &BuildShare::IsCancelled});
  for (const std::string& warning : report.warnings) {
    std::fprintf(stderr, "updpkg: warning: %s\n", warning.c_str());
  }
  // An undo's warnings are printed but not kept, so a window lists only the forward build's.
  if (!undo) {
    result.warnings = report.warnings;
  }
  if (!report.ok) {
    DiscardOutput(&packageFile);
    // The names it refused, for a window to list; an undo's refusal is told by its box alone.
    if (!undo) {
      result.rows = RowsOfBuild(report);
    }
    result.failure = BuildFailure(options, report.error, undo);
    result.error = "the package cannot be built: " + report.error;
    return Refuse(result.error);
  }
  PrintBuildRecords(report);
  PrintBuildNotes(report);
  if (!undo) {
    result.rows = RowsOfBuild(report);
  }
  // The temporary package and its .ext are read into memory and then removed; when the package
  // fails to load, the extended one is not read, but its file is still removed.
  bool loaded = LoadPackage(packageFile.temporaryPath, &contents->package);
  contents->hasExtended = !report.extended.empty();
  if (contents->hasExtended) {
    loaded = loaded && LoadPackage(options.extendedOutput, &contents->extended);
    std::remove(options.extendedOutput.c_str());
  }
  DiscardOutput(&packageFile);
  if (!loaded) {
    result.failure = undo ? MakeFailure::UndoBuild : MakeFailure::Build;
    result.error = "the package just built cannot be read back";
    return kExitFailed;
  }
  std::printf("package: %d %s, %lld bytes (block %d)\n", static_cast<int>(report.records.size()),
              report.records.size() == 1 ? "record" : "records",
              static_cast<long long>(contents->package.size()), options.blockSize);
  if (contents->hasExtended) {
    std::printf("extended package: %d %s, %lld bytes\n", static_cast<int>(report.extended.size()),
                report.extended.size() == 1 ? "record" : "records",
                static_cast<long long>(contents->extended.size()));
  }
  // These are descriptions for messages, not paths on disk.
  contents->packagePath = "the package made from " + options.newDir;
  // The checksum table is made only when sums are on; sumsPath is set either way.
  if (options.sums) {
    contents->sums = ChecksumTableBytes(ChecksumsOfBuild(report));
  }
  contents->sumsPath = "of the package made from " + options.newDir;
  contents->extendedPath = "the extended package made from " + options.newDir;
  return kExitOk;
}

// Records the failure in the result and returns the status unchanged.
int Fail(MakeRun* run, MakeFailure failure, const std::string& error, int status) {
  run->result->failure = failure;
  run->result->error = error;
  return status;
}

// Everything the run wrote goes: a cancelled or failed window leaves the folder as it was.
int StopCancelled(MakeRun* run, const std::string& result) {
  // The undo output is named only when one was asked for; an empty result means no trial folder is
  // left to remove.
  DeleteHostFile(run->request.embed.output);
  if (!run->request.undoOutput.empty()) {
    DeleteHostFile(run->request.undoOutput);
  }
  if (!result.empty()) {
    RemoveHostTree(result);
  }
  run->result->undoMade = false;
  return Fail(run, MakeFailure::Cancelled, "cancelled", kExitFailed);
}

// The undo: from what users will have after the patch (`result`) back to the old version.
int MakeUndo(MakeRun* run, const std::string& stubPath, const std::vector<std::uint8_t>& stub,
             const std::string& result) {
  const MakeRequest& request = run->request;
  const BuildOptions& options = request.build;
  // The undo runs the other way: from the trial's result folder to the old version, restoring
  // every time difference, with each map reversed, so OLD=NEW becomes NEW=OLD.
  BuildOptions back = options;
  back.oldDir = result;
  back.newDir = options.oldDir;
  back.skipTimeOnly = false;
  back.maps.clear();
  for (const NameMap& map : options.maps) {
    back.maps.push_back({map.newName, map.oldName});
  }
  EmbedRequest undoRequest = request.embed;
  undoRequest.output = request.undoOutput;
  undoRequest.undo = true;
  PatcherContents undo;
  std::printf("the undo patcher:\n");
  Report(run, MakeStage::UndoBuild, 0);
  int status = BuildContents(run, back, undoRequest.output, true, &undo);
  if (status == kExitOk && Cancelled(*run)) {
    return StopCancelled(run, "");
  }
  if (status == kExitOk) {
    Report(run, MakeStage::UndoEmbed, 0);
    std::string reason;
    // On failure Fail records the embed's reason; status already holds its exit code.
    status = EmbedPatcher(undoRequest, stubPath, stub, undo, &reason);
    if (status != kExitOk) {
      Fail(run, MakeFailure::UndoEmbed, reason, status);
    }
  }
  if (status == kExitOk && Cancelled(*run)) {
    return StopCancelled(run, "");
  }
  if (status == kExitOk) {
    run->result->undoMade = true;
    Report(run, MakeStage::UndoTrial, 0);
    // Set before the trial, so a window knows a trial ran even when it fails.
    run->result->undoTried = true;
    // The undo trial starts from the forward trial's result and must reach the old folder; no
    // result folder is kept. On failure TrialOrRemove deletes the undo patcher.
    if (!TrialOrRemove(result, options.oldDir, undoRequest, undo, nullptr, false, true,
                       &run->result->undoTrial)) {
      run->result->undoMade = false;
      status = Fail(run, MakeFailure::UndoTrial, "the undo trial failed", kExitTrialFailed);
    } else {
      Report(run, MakeStage::UndoTrial, 1);
    }
  }
  return status;
}

// The stages run in a fixed order: stub, output place, build, embed, trial, undo; cancellation is
// checked between each, and each failure records its own MakeFailure.
int Make(MakeRun* run) {
  const MakeRequest& request = run->request;
  // The stub is checked before any folder is read: a wrong stub is found at once.
  std::string stubPath;
  std::vector<std::uint8_t> stub;
  std::string reason;
  if (!PrepareStub(request.embed, "", &stubPath, &stub, &reason)) {
    return Fail(run, MakeFailure::Stub, reason, Refuse(reason));
  }
  // The build's temporary files would lie beside the output, in the folder the build
  // walks, and it would refuse one of them by its temporary name.
  const std::string inside = OutputInsideVersions(request);
  if (!inside.empty()) {
    return Fail(run, MakeFailure::OutputInside, inside, Refuse(inside));
  }
  if (Cancelled(*run)) {
    return StopCancelled(run, "");
  }
  PatcherContents contents;
  Report(run, MakeStage::Build, 0);
  // BuildContents has already recorded the failure and printed it.
  const int built = BuildContents(run, request.build, request.embed.output, false, &contents);
  if (built != kExitOk) {
    return built;
  }
  if (Cancelled(*run)) {
    return StopCancelled(run, "");
  }
  Report(run, MakeStage::Embed, 0);
  const int written = EmbedPatcher(request.embed, stubPath, stub, contents, &reason);
  if (written != kExitOk) {
    return Fail(run, MakeFailure::Embed, reason, written);
  }
  // Without a trial no undo is made either, since the undo starts from the trial's result folder.
  if (!request.trial) {
    return kExitOk;
  }
  if (Cancelled(*run)) {
    return StopCancelled(run, "");
  }
  Report(run, MakeStage::Trial, 0);
  std::string result;
  run->result->tried = true;
  // The trial keeps its result folder only when an undo will be built from it.
  if (!TrialOrRemove(request.build.oldDir, request.build.newDir, request.embed, contents,
                     request.undoOutput.empty() ? nullptr : &result, request.build.skipTimeOnly,
                     false, &run->result->trial)) {
    return Fail(run, MakeFailure::Trial, "the trial failed", kExitTrialFailed);
  }
  Report(run, MakeStage::Trial, 1);
  if (Cancelled(*run)) {
    return StopCancelled(run, result);
  }
  if (request.undoOutput.empty()) {
    return kExitOk;
  }
  const int status = MakeUndo(run, stubPath, stub, result);
  // The trial's result folder goes whatever the undo's outcome.
  RemoveHostTree(result);
  if (Cancelled(*run)) {
    return StopCancelled(run, "");
  }
  // Unless asked to remove all, a failed undo leaves the forward patcher in place.
  if (status != kExitOk && request.removeAllOnFailure) {
    DeleteHostFile(request.embed.output);
    DeleteHostFile(request.undoOutput);
    run->result->undoMade = false;
  }
  return status;
}

}  // namespace

std::vector<MakeRow> RowsOfBuild(const BuildReport& report) {
  std::vector<MakeRow> rows;
  // Records of the package come first, then those of the extended package, each as one row.
  for (const auto* records : {&report.records, &report.extended}) {
    for (const BuiltRecord& record : *records) {
      MakeRow row;
      row.target = record.target;
      row.source = record.source;
      row.newSize = record.newSize;
      row.recordSize = record.size;
      row.copied = record.extended ? record.extendedCopied : record.stats.copiedBytes;
      row.extended = record.extended;
      row.timeOnly = record.timeOnly;
      row.folder = record.extended && record.kind == ExtendedKind::MakeFolder;
      // A row is beyond the fixed limit only when its refusal reason contains this text.
      row.beyondFixed = record.extended && record.reason.find("100 records") != std::string::npos;
      row.reason = record.reason;
      rows.push_back(row);
    }
  }
  // A name is listed once per side and kind of refusal, even when several refusals name it, as the
  // twin of one and the name of another.
  std::set<std::tuple<bool, std::string, NameRefusal>> shown;
  for (const RefusedName& refused : report.refused) {
    for (const std::string* name : {&refused.twin, &refused.name}) {
      // An empty twin, as a refusal with no pairing has, gives no row.
      if (name->empty() || !shown.emplace(refused.inNew, *name, refused.kind).second) {
        continue;
      }
      MakeRow row;
      row.target = *name;
      row.refused = true;
      row.refusal = refused.kind;
      row.problem = refused.problem;
      row.inOld = !refused.inNew;
      rows.push_back(row);
    }
  }
  return rows;
}

// Passes the extended package only when there is one and a title only when one was given; the
// result folder is asked for only when `result` is not null.
bool TrialOrRemove(const std::string& startDir, const std::string& expectedDir,
                   const EmbedRequest& request, const PatcherContents& contents,
                   std::string* result, bool timeOnlySkipped, bool undo, TrialReport* tried) {
  TrialInputs inputs{&contents.package, &contents.sums,
                     contents.hasExtended ? &contents.extended : nullptr,
                     request.title.given ? request.title.text : std::string(), timeOnlySkipped};
  const TrialReport report = TryPatch(startDir, expectedDir, inputs, result != nullptr);
  PrintTrialReport(report, undo ? "undo trial" : "trial", undo ? "old" : "new");
  // The report is handed back whether the trial passed or not, so a window can show what failed.
  if (tried != nullptr) {
    *tried = report;
  }
  if (!report.passed) {
    // A failed trial removes the patcher it was testing.
    DeleteHostFile(request.output);
    std::fprintf(stderr, "updpkg: the trial failed: %s removed\n", request.output.c_str());
    return false;
  }
  if (result != nullptr) {
    *result = report.resultFolder;
  }
  return true;
}

// Checks run in this order and the first problem wins; an empty folder path counts as missing.
MakeFailure CheckMakeInputs(const MakeRequest& request) {
  FoundFile oldFolder;
  FoundFile newFolder;
  if (request.build.oldDir.empty() || !StatHostFile(request.build.oldDir, &oldFolder)) {
    return MakeFailure::OldFolder;
  }
  if (request.build.newDir.empty() || !StatHostFile(request.build.newDir, &newFolder)) {
    return MakeFailure::NewFolder;
  }
  if (request.embed.output.empty()) {
    return MakeFailure::Output;
  }
  return OutputInsideVersions(request).empty() ? MakeFailure::None : MakeFailure::OutputInside;
}

// Folders are compared by file identity, not by name, so another spelling of the same folder still
// matches.
std::string OutputInsideVersions(const MakeRequest& request) {
  FoundFile oldFolder;
  FoundFile newFolder;
  const bool oldThere = StatHostFile(request.build.oldDir, &oldFolder);
  const bool newThere = StatHostFile(request.build.newDir, &newFolder);
  const std::string outputs[] = {request.embed.output, request.undoOutput};
  for (const std::string& output : outputs) {
    // Walks each output's parent folders up to the root: for new/bin/PATCH.exe with new as the new
    // folder, new/bin is checked and then new matches. An empty undo output walks nothing.
    for (std::string folder = output.empty() ? "" : ParentFolder(output); !folder.empty();
         folder = ParentFolder(folder)) {
      FoundFile status;
      // Parents that are not there yet cannot be either version's folder.
      if (!StatHostFile(folder, &status)) {
        continue;
      }
      const bool inOld = oldThere && SameFile(status.identity, oldFolder.identity);
      if (inOld || (newThere && SameFile(status.identity, newFolder.identity))) {
        return "the output " + output + " lies in " +
               (inOld ? request.build.oldDir + ", the old version's folder"
                      : request.build.newDir + ", the new version's folder") +
               ", which the build reads as the product's files; write it elsewhere";
      }
    }
  }
  return "";
}

MakeResult MakePatcher(const MakeRequest& request, const MakeProgress& progress) {
  MakeResult result;
  // The run starts at the Build stage, so early progress and failures belong to it.
  MakeRun run{request, progress, &result, MakeStage::Build};
  result.status = Make(&run);
  return result;
}
