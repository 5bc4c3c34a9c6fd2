// updpkg embed and updpkg make: a ready patcher, the restorer program with a package in
// its resources, without a compiler or a resource compiler.
#include <climits>
#include <cstdio>
#include <string>

#include "package/package_check.h"
#include "package/record_problem.h"
#include "tools/builder/build_checksums.h"
#include "tools/builder/package_build.h"
#include "tools/builder/tool_files.h"
#include "tools/pe/package_resource.h"
#include "tools/pe/pe_manifest.h"
#include "tools/updpkg/checksum_report.h"
#include "tools/updpkg/commands.h"
#include "tools/updpkg/embed_patcher.h"
#include "tools/updpkg/extended_survey.h"
#include "tools/updpkg/package_input.h"
#include "tools/updpkg/patch_maker.h"
#include "tools/updpkg/patcher_output.h"
#include "tools/updpkg/patcher_version.h"
#include "tools/updpkg/stub_location.h"
#include "tools/updpkg/title_option.h"

namespace {

// Printed unchanged on standard output by RunEmbedCommand when any argument asks for help; the
// options it lists are taken by TakeTrialOptions, TakeEmbedOptions, TakeSumsOptions and TakeNames,
// in that order.
const char kEmbedHelp[] =
    "usage: updpkg embed PACKAGE -o PATCH.exe [--stub upd.exe] [--title NAME]\n"
    "                    [--caption TEXT] [--sums FILE | --no-sums]\n"
    "                    [--ext FILE | --no-ext]\n"
    "                    [--trial OLD_DIR NEW_DIR] [--admin]\n"
    "\n"
    "Writes PATCH.exe: a copy of the stub, the restorer program upd.exe, whose\n"
    "package resource (type \"RCBIN\", name \"Quillfj\", language 1041) holds PACKAGE.\n"
    "Started in the product's folder, PATCH.exe restores the files the package names.\n"
    "\n"
    "options:\n"
    "  -o, --output PATCH.exe  the program to write (written under a temporary name\n"
    "                          and renamed; it replaces only a regular file, never\n"
    "                          the stub)\n"
    "  --stub upd.exe          the restorer program to copy; without it, the first\n"
    "                          upd.exe found beside updpkg, in PREFIX/lib/upd/ when\n"
    "                          updpkg is PREFIX/bin/updpkg (the installed kit), or in\n"
    "                          build/win32/app/win32/ when updpkg is that of a host\n"
    "                          build\n"
    "  --sums FILE             the package's checksum table (default: PACKAGE.sum,\n"
    "                          when there is one)\n"
    "  --no-sums               a patcher without a checksum table\n"
    "  --ext FILE              the extended package (default: PACKAGE.ext, when there\n"
    "                          is one)\n"
    "  --no-ext                a patcher without an extended package\n"
    "  --title NAME            the product's name, which the patcher's captions and\n"
    "                          texts show in place of \"Quillfern\": at most 64 bytes\n"
    "                          in code page 932, no control characters; a resource\n"
    "                          \"RCTITLE\" beside the package. Without it the patcher\n"
    "                          carries no title, even where the stub had one\n"
    "  --caption TEXT          the whole caption of the boxes that name the product,\n"
    "                          in place of NAME followed by the restorer's Japanese\n"
    "                          for \"localisation\" (or its own caption without\n"
    "                          --title): at most 96 bytes in code page 932, no\n"
    "                          control characters; a resource \"RCCAPT\" beside the\n"
    "                          package. Without it the patcher carries none, even\n"
    "                          where the stub had one\n"
    "  --trial OLD_DIR NEW_DIR tries the patcher before it reports success, as\n"
    "                          'updpkg make' does (see 'updpkg make --help')\n"
    "  --admin                 the patcher asks for administrator rights: its manifest\n"
    "                          says requireAdministrator instead of asInvoker, and\n"
    "                          Windows shows its elevation prompt (UAC) before the\n"
    "                          patcher starts. For a product under Program Files,\n"
    "                          which only an administrator may write. Without it the\n"
    "                          patcher runs with the rights of whoever starts it\n"
    "                          (asInvoker), whatever the stub asked for\n"
    "\n"
    "The checksum table goes beside the package as the resource \"RCSUM\" \"Quillfj\"\n"
    "(language 1041); a table the stub carries is replaced, or taken out with\n"
    "--no-sums. The extended package goes beside it as the resource \"RCXBIN\"\n"
    "\"Quillfj\" (language 1041); one the stub carries is replaced, or taken out when\n"
    "there is none. A patcher that the stub would call an undo (resource \"RCUNDO\")\n"
    "is one no longer: only 'updpkg make --undo' writes that mark.\n"
    "\n"
    "The version block (what Explorer's properties of the file show) is the stub's,\n"
    "byte for byte, without --title and --caption. With either, its strings name the\n"
    "product: FileDescription is the caption the patcher's boxes show (TEXT, or NAME\n"
    "and the word for localisation), ProductName is NAME (TEXT without --title) and\n"
    "OriginalFilename the file name of PATCH.exe; the version numbers and the other\n"
    "strings stay the stub's. A stub whose version block cannot be read is then\n"
    "refused.\n"
    "\n"
    "Refused, with nothing written: a malformed package, an empty one without an\n"
    "extended package, a malformed extended package (the checks of 'updpkg check'), a\n"
    "checksum table that does not belong to the package and the extended package\n"
    "(with an extended package only a version 2 table belongs), a stub that is not a\n"
    "32-bit Windows program holding the package resource, an output path that is the\n"
    "stub or the package.\n"
    "\n"
    "exit status: 0 written, 2 usage error, 3 refused or failed (nothing written),\n"
    "             4 the trial failed (the patcher is removed)\n";

// Printed by RunMakeCommand when any argument asks for help; --no-trial and --undo are taken by
// TakeTrialOptions, the others by ParseMakeArguments, and the clash of --undo with --no-trial is
// checked in RunMakeCommand.
const char kMakeHelp[] =
    "usage: updpkg make OLD_DIR NEW_DIR -o PATCH.exe [--stub upd.exe] [--title NAME]\n"
    "                   [--caption TEXT] [--block 8|1] [--map OLD=NEW]...\n"
    "                   [--skip-time-only] [--no-sums] [--fixed-only] [--zlib]\n"
    "                   [--undo UNDO.exe] [--no-trial] [--admin]\n"
    "\n"
    "'updpkg build' and 'updpkg embed' in one step: makes the package that turns\n"
    "OLD_DIR into NEW_DIR and writes PATCH.exe, the restorer program carrying it. The\n"
    "package itself is not kept; its extended package (where the build makes one) and\n"
    "its checksum table go into PATCH.exe beside it, the table unless --no-sums.\n"
    "--block, --map, --skip-time-only, --fixed-only and --zlib are those of\n"
    "'updpkg build' (see 'updpkg build --help'), --stub, --title, --caption, --admin\n"
    "and -o those of 'updpkg embed', with its version block. With --admin the undo patcher asks "
    "for\n"
    "administrator rights too.\n"
    "PATCH.exe and UNDO.exe must lie outside OLD_DIR and NEW_DIR, which the build reads\n"
    "as the product's files: an output inside either is refused, named as given, before\n"
    "anything is built.\n"
    "\n"
    "The trial: before it reports success, make copies the files of OLD_DIR that the\n"
    "package's records name into a temporary folder (real copies with their times;\n"
    "the others, which a restore leaves as they are, are compared where they lie),\n"
    "restores it there with the same engine and the packages PATCH.exe carries,\n"
    "answering no question, and compares the result with NEW_DIR: names, bytes and\n"
    "times. It says \"tested: N files equal to the new version\", or names each file\n"
    "that differs and removes PATCH.exe (exit status 4). A file NEW_DIR dropped that\n"
    "the package does not retire (with --fixed-only) stays, and is named; a record\n"
    "whose source OLD_DIR lacks is named untried.\n"
    "  --no-trial      skip the trial\n"
    "  --undo UNDO.exe also make the patcher that takes the patch back off: from what\n"
    "                  the trial restored (what users will have, times included) to\n"
    "                  OLD_DIR, with the maps reversed, the same stub, title and\n"
    "                  caption, and tried the same way. The files the patch adds are\n"
    "                  retired by the undo (named where --fixed-only leaves them).\n"
    "                  It carries the mark of an undo (a resource \"RCUNDO\" holding\n"
    "                  \"1\"): its caption ends in the restorer's Japanese for\n"
    "                  \"undo\" (with a title or caption, the FileDescription of its\n"
    "                  version block too), and its last box says that the undo is\n"
    "                  finished\n"
    "\n"
    "exit status: 0 written, 2 usage error, 3 refused or failed (nothing written),\n"
    "             4 a trial failed (the patcher it tried is removed)\n";

// What the patcher carries beside its package. A title, a caption, the undo's mark or a
// table is written or, without one, the stub's is removed: the patcher depends on the
// command's inputs only, not on which upd.exe happened to be the stub (an undo patcher
// taken as the stub of a forward one would otherwise call it an undo).
std::vector<CarriedResource> CarriedBeside(const EmbedRequest& request,
                                           const PatcherContents& contents) {
  const std::string& title = request.title.text;
  const std::string& caption = request.caption.text;
  // In each entry the middle field is true where the command has none of that resource, the case
  // in which the function's comment says the stub's copy is removed. For example, an embed without
  // --title and with no checksum table flags the title and sums entries. The undo mark's bytes are
  // the single byte '1'; the table and the extended package are passed as loaded.
  return {{kTitleResourceType, !request.title.given,
           std::vector<std::uint8_t>(title.begin(), title.end())},
          {kCaptionResourceType, !request.caption.given,
           std::vector<std::uint8_t>(caption.begin(), caption.end())},
          {kUndoResourceType, !request.undo, std::vector<std::uint8_t>{'1'}},
          {kChecksumResourceType, contents.sums.empty(), contents.sums},
          {kExtendedResourceType, !contents.hasExtended, contents.extended}};
}

// Every refusal goes through here, printing one line on standard error and returning kExitFailed
// (3); EmbedPatcher's refusals all happen before WritePatcher or come from it.
int Refuse(const std::string& reason) {
  std::fprintf(stderr, "updpkg: refused, no program written: %s\n", reason.c_str());
  return kExitFailed;
}

// Callback passed to CheckPackage with a null context, which is ignored. It prints a line only for
// records with a problem, so a well-formed package prints nothing.
void PrintProblem(void* context, std::int32_t index, std::int64_t offset,
                  const RecordCheck& check) {
  (void)context;
  if (check.problem != RecordProblem::None) {
    std::fprintf(stderr, "updpkg: %s\n",
                 FormatRecordProblem(index, offset, check.problem, check.packageOffset).c_str());
  }
}

// The checks of 'updpkg check' on the extended package: the restorer refuses a malformed
// one whole, so a patcher carrying it would restore none of its records.
bool CheckExtendedForEmbedding(const std::string& path, const std::vector<std::uint8_t>& extended,
                               std::string* reason) {
  // The survey's problem lines are printed first, then the reason names the file, so the user sees
  // each fault before the single refusal line.
  const ExtendedSurvey survey = SurveyExtended(true, path, extended);
  if (ExtendedWellFormed(survey)) {
    return true;
  }
  for (const std::string& line : ExtendedProblemLines(survey)) {
    std::fprintf(stderr, "updpkg: %s\n", line.c_str());
  }
  *reason = "the extended package " + path + " is malformed (see 'updpkg check')";
  return false;
}

// The checks of 'updpkg check': a patcher is only as good as its package.
// An empty package is fine beside an extended package: an update whose files all moved
// has every record there.
bool CheckPackageForEmbedding(const std::string& path, const std::vector<std::uint8_t>& package,
                              bool hasExtended, std::string* reason) {
  if (package.empty() && !hasExtended) {
    *reason = path + " is empty: a patcher without records would restore nothing";
    return false;
  }
  // CheckPackage returns the count of malformed records and sets `records` to the total; for
  // example 2 faulty out of 10 gives "is malformed: 2 of 10 records have problems".
  std::int32_t records = 0;
  const std::int32_t malformed =
      CheckPackage(package.data(), static_cast<std::int32_t>(package.size()),
                   {&PrintProblem, nullptr}, &records);
  if (malformed != 0) {
    *reason = path + " is malformed: " + std::to_string(malformed) + " of " +
              std::to_string(records) + " records have problems (see 'updpkg check')";
    return false;
  }
  return true;
}

// The manifest's execution level is the option's, whatever the stub asked for, as the title
// is: a patcher made with --admin and taken as the stub does not pass its elevation on
// unasked. Changed before the package goes in, so that a stub that cannot take the level
// is refused before anything is written. Without
// --admin a stub that asks for no level (or whose manifest cannot be read) is left as it
// is, as it always was.
bool LevelStub(bool admin, const std::string& stubPath, std::vector<std::uint8_t>* stub,
               std::string* reason) {
  // Without --admin, a stub whose manifest level is not found or is already asInvoker is kept
  // untouched; one asking for another level, such as requireAdministrator, is set back to
  // asInvoker below.
  if (!admin) {
    const ProgramLevel current = ReadProgramLevel(stub->data(), stub->size());
    if (!current.found || current.level == kLevelAsInvoker) {
      return true;
    }
  }
  // The new level is written into a separate buffer and swapped in only on success, so on failure
  // *stub still holds the stub as read.
  std::vector<std::uint8_t> leveled;
  const PeStatus status = SetProgramLevel(
      stub->data(), stub->size(), admin ? kLevelRequireAdministrator : kLevelAsInvoker, &leveled);
  if (!status.ok()) {
    *reason = "the stub " + stubPath + " cannot " +
              (admin ? "ask for administrator rights (--admin): "
                     : "be set back to the rights of whoever starts it: ") +
              status.reason;
    return false;
  }
  stub->swap(leveled);
  return true;
}

}  // namespace

// Steps run in order: find the stub, check that it exists, check that an existing output is
// neither the stub nor the package, read it, check that it can take a package, then set its level.
// The first failure returns false with *reason set; *stubPath is set even then, for the caller's
// message.
bool PrepareStub(const EmbedRequest& request, const std::string& packagePath, std::string* stubPath,
                 std::vector<std::uint8_t>* stub, std::string* reason) {
  *stubPath = request.stub;
  // An empty request.stub means no --stub was given; FindDefaultStub fills in the path or sets the
  // reason.
  if (stubPath->empty() && !FindDefaultStub(stubPath, reason)) {
    return false;
  }
  FoundFile stubStatus;
  if (!StatHostFile(*stubPath, &stubStatus)) {
    *reason = "the stub " + *stubPath + " does not exist" +
              (request.stub.empty() ? " (name the restorer program with --stub)" : "");
    return false;
  }
  FoundFile outputStatus;
  // The comparison is made only when the output already exists, since a file yet to be written
  // cannot be the stub or the package. Comparing identities catches the same file reached under
  // another path.
  if (StatHostFile(request.output, &outputStatus)) {
    if (SameFile(outputStatus.identity, stubStatus.identity)) {
      *reason = "the output " + request.output + " is the stub itself";
      return false;
    }
    FoundFile packageStatus;
    // An empty packagePath skips this check.
    if (!packagePath.empty() && StatHostFile(packagePath, &packageStatus) &&
        SameFile(outputStatus.identity, packageStatus.identity)) {
      *reason = "the output " + request.output + " is the package itself";
      return false;
    }
  }
  // A restorer program is a few hundred kilobytes; 64 MiB leaves room for any stub.
  if (!ReadHostFileWhole(*stubPath, std::int64_t{64} << 20, stub, reason)) {
    return false;
  }
  // Checked before LevelStub, so a program that cannot carry a package is refused before its
  // manifest is touched.
  const PeStatus status = CheckPackageProgram(stub->data(), stub->size());
  if (!status.ok()) {
    *reason = "the stub " + *stubPath + " cannot take a package: " + status.reason;
    return false;
  }
  return LevelStub(request.admin, *stubPath, stub, reason);
}

// Nothing is written until WritePatcher: the package, extended package and table checks and the
// version block all come first, so each refusal before it leaves no file. `refusal`, when not
// null, also receives the reason printed by Refuse.
int EmbedPatcher(const EmbedRequest& request, const std::string& stubPath,
                 const std::vector<std::uint8_t>& stub, const PatcherContents& contents,
                 std::string* refusal) {
  std::string reason;
  const auto refuse = [refusal](const std::string& why) {
    if (refusal != nullptr) {
      *refusal = why;
    }
    return Refuse(why);
  };
  if (!CheckPackageForEmbedding(contents.packagePath, contents.package, contents.hasExtended,
                                &reason)) {
    return refuse(reason);
  }
  if (contents.hasExtended &&
      !CheckExtendedForEmbedding(contents.extendedPath, contents.extended, &reason)) {
    return refuse(reason);
  }
  ChecksumTable table;
  // An empty table means the patcher carries none, so no binding is checked. The extended package
  // takes part in the binding only when there is one, matching the help's rule that only a version
  // 2 table belongs beside it.
  if (!contents.sums.empty() &&
      !SumsBindPackages(contents.sums, contents.package,
                        contents.hasExtended ? &contents.extended : nullptr, &table, &reason)) {
    return refuse("the checksum table " + contents.sumsPath + " does not belong to " +
                  contents.packagePath +
                  (contents.hasExtended ? " and " + contents.extendedPath : std::string()) + ": " +
                  reason + " (--no-sums makes a patcher without one)");
  }
  // The version block names the output, which make's undo patcher does not share with its
  // forward one: the stub they share is changed here, for each.
  std::vector<std::uint8_t> named;
  // The stub is copied only when a title or caption asks for a version block; otherwise the shared
  // stub is written unchanged and its version block stays byte for byte.
  const bool versioned = request.title.given || request.caption.given;
  if (versioned) {
    named = stub;
    if (!VersionStub(request, stubPath, &named, &reason)) {
      return refuse(reason);
    }
  }
  if (!WritePatcher(versioned ? named : stub, contents.package, CarriedBeside(request, contents),
                    request.output, &reason)) {
    return refuse(reason);
  }
  FoundFile written;
  // The size is read back from the written file; if that fails the line shows -1.
  const long long size = StatHostFile(request.output, &written) ? written.size : -1;
  // A line might read "out.exe: 300000 bytes, upd.exe with a package of 2048 bytes, and its
  // checksum table, extended package of 512 bytes"; the temporary string from the extended size
  // lives until the end of this call.
  std::printf(
      "%s: %lld bytes, %s with a package of %lld bytes, %s%s%s\n", request.output.c_str(), size,
      stubPath.c_str(), static_cast<long long>(contents.package.size()),
      contents.sums.empty() ? "no checksum table" : "and its checksum table",
      contents.hasExtended
          ? (", extended package of " + std::to_string(contents.extended.size()) + " bytes").c_str()
          : "",
      request.admin ? "; it asks for administrator rights" : "");
  return kExitOk;
}

namespace {

// The extended package embed puts beside the package: --ext FILE, else PACKAGE.ext when
// there is one, never one with --no-ext.
bool LoadEmbedExtended(const EmbedRequest& request, PatcherContents* contents,
                       std::string* reason) {
  // Reset first, so a refused or skipped load leaves no extended package from earlier in contents.
  contents->hasExtended = false;
  contents->extended.clear();
  if (request.noExtended) {
    return true;
  }
  contents->extendedPath =
      request.extended.empty() ? ExtendedPathBeside(contents->packagePath) : request.extended;
  FoundFile status;
  // A missing PACKAGE.ext is no error; a file named with --ext must exist, or ReadHostFileWhole
  // fails with its reason.
  if (request.extended.empty() && !StatHostFile(contents->extendedPath, &status)) {
    return true;
  }
  // Sizes in it are signed 32-bit: a larger file is none the restorer reads.
  if (!ReadHostFileWhole(contents->extendedPath, INT32_MAX, &contents->extended, reason)) {
    return false;
  }
  contents->hasExtended = true;
  return true;
}

// The table embed puts beside the package: --sums FILE, else PACKAGE.sum when there is
// one, never one with --no-sums.
bool LoadEmbedSums(const EmbedRequest& request, const std::string& packagePath,
                   std::string* sumsPath, std::vector<std::uint8_t>* sums, std::string* reason) {
  // Cleared first: an empty table means "no table" to CarriedBeside and EmbedPatcher, so no option
  // leaves stale bytes.
  sums->clear();
  if (request.noSums) {
    return true;
  }
  *sumsPath = request.sums.empty() ? ChecksumPathBeside(packagePath) : request.sums;
  FoundFile status;
  // A missing PACKAGE.sum is no error, but a file named with --sums must exist and be readable.
  if (request.sums.empty() && !StatHostFile(*sumsPath, &status)) {
    return true;
  }
  // Far above any table: a larger file is not one.
  if (!ReadHostFileWhole(*sumsPath, std::int64_t{1} << 20, sums, reason)) {
    return false;
  }
  // An empty file is refused because an empty table means "none" downstream: it would silently
  // make a patcher without a table and strip the stub's.
  if (sums->empty()) {
    *reason = "the checksum table " + *sumsPath + " is empty";
    return false;
  }
  return true;
}

// -o/--output (required), --stub, --title, --caption and --admin; the other arguments are left in
// `rest`. --admin is taken after the options that take a value, as one of their values
// would be.
int TakeEmbedOptions(const Arguments& arguments, const char* command, EmbedRequest* request,
                     Arguments* rest) {
  // Arguments pass through title, then caption, then the file options, each parser keeping the
  // rest in order; --admin is picked from what remains, so in "-o --admin" it is the output name,
  // not the option.
  Arguments others;
  Arguments unleveled;
  Arguments uncaptioned;
  int taken = TakeTitleOption(arguments, command, &request->title, &uncaptioned);
  if (taken == kArgumentsTaken) {
    taken = TakeCaptionOption(uncaptioned, command, &request->caption, &others);
  }
  if (taken == kArgumentsTaken) {
    taken = TakeFileOptions(others, command, &request->output, &request->stub, &unleveled);
  }
  for (const std::string& argument : unleveled) {
    if (argument == "--admin") {
      request->admin = true;
    } else {
      rest->push_back(argument);
    }
  }
  // The output is required; this is checked only when every earlier parser succeeded, so their own
  // usage error is reported first.
  if (taken == kArgumentsTaken && request->output.empty()) {
    return UsageError(std::string(command) + " needs -o PATCH.exe", command);
  }
  return taken;
}

// --sums FILE, --no-sums, --ext FILE and --no-ext; the other arguments are left in `rest`.
int TakeSumsOptions(const Arguments& arguments, EmbedRequest* request, Arguments* rest) {
  // The command name is fixed to "embed" because only ParseEmbedArguments calls this.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--no-sums") {
      request->noSums = true;
    } else if (arguments[i] == "--no-ext") {
      request->noExtended = true;
    } else if (arguments[i] == "--sums" || arguments[i] == "--ext") {
      // The file name is the next argument whatever it is; a repeated --sums or --ext keeps the
      // last one.
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        return UsageError(arguments[i] + " needs a file name", "embed");
      }
      (arguments[i] == "--sums" ? request->sums : request->extended) = arguments[i + 1];
      ++i;
    } else {
      rest->push_back(arguments[i]);
    }
  }
  // Clashes are checked after the loop, so either order on the command line is refused the same
  // way.
  if (request->noSums && !request->sums.empty()) {
    return UsageError("--sums and --no-sums exclude each other", "embed");
  }
  if (request->noExtended && !request->extended.empty()) {
    return UsageError("--ext and --no-ext exclude each other", "embed");
  }
  return kArgumentsTaken;
}

// embed PACKAGE -o PATCH.exe [--stub upd.exe] [--sums FILE | --no-sums]
int ParseEmbedArguments(const Arguments& arguments, EmbedRequest* request, std::string* package) {
  Arguments rest;
  Arguments others;
  Arguments names;
  // Embed options come off first, then the sums and extended options, and exactly one name must
  // remain as PACKAGE.
  int taken = TakeEmbedOptions(arguments, "embed", request, &others);
  if (taken == kArgumentsTaken) {
    taken = TakeSumsOptions(others, request, &rest);
  }
  if (taken != kArgumentsTaken) {
    return taken;
  }
  const int named = TakeNames(rest, "embed", 1, "one PACKAGE", &names);
  if (named == kArgumentsTaken) {
    *package = names[0];
  }
  return named;
}

// make OLD_DIR NEW_DIR -o PATCH.exe [--stub upd.exe] and the options of build.
int ParseMakeArguments(const Arguments& arguments, EmbedRequest* request, BuildOptions* options) {
  Arguments rest;
  // Make takes no --sums or --ext: they reach ParseBuildArguments as leftovers and TakeNames
  // refuses them as unknown options, while --no-sums is a build option there.
  const int taken = TakeEmbedOptions(arguments, "make", request, &rest);
  return taken == kArgumentsTaken ? ParseBuildArguments(rest, "make", options) : taken;
}

// --no-trial, --undo FILE (make) and --trial OLD_DIR NEW_DIR (embed).
struct TrialRequest {
  // Set by make's --no-trial.
  bool skip = false;
  // The undo patcher's output path from make's --undo; empty when none is asked for.
  std::string undo;
  // With newDir, set by embed's --trial; an empty oldDir means embed runs no trial.
  std::string oldDir;
  std::string newDir;
};

int TakeTrialOptions(const Arguments& arguments, const char* command, TrialRequest* trial,
                     Arguments* rest) {
  // Which options are taken depends on the command: for embed, --no-trial and --undo stay in rest
  // and are later refused as unknown, and so is --trial for make.
  const bool make = std::string(command) == "make";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (make && argument == "--no-trial") {
      trial->skip = true;
    } else if (make && argument == "--undo") {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        return UsageError("--undo needs a file name", command);
      }
      trial->undo = arguments[++i];
    } else if (!make && argument == "--trial") {
      // --trial takes the next two arguments: "--trial a b" sets oldDir "a" and newDir "b", and i
      // skips past both.
      if (i + 2 >= arguments.size() || arguments[i + 1].empty() || arguments[i + 2].empty()) {
        return UsageError("--trial needs OLD_DIR and NEW_DIR", command);
      }
      trial->oldDir = arguments[i + 1];
      trial->newDir = arguments[i + 2];
      i += 2;
    } else {
      rest->push_back(argument);
    }
  }
  return kArgumentsTaken;
}

}  // namespace

int RunEmbedCommand(const Arguments& arguments) {
  if (ShowHelp(arguments, kEmbedHelp)) {
    return kExitOk;
  }
  TrialRequest trial;
  Arguments others;
  // The trial options come off first, so the two folders of --trial are not counted as names
  // beside PACKAGE.
  const int tried = TakeTrialOptions(arguments, "embed", &trial, &others);
  if (tried != kArgumentsTaken) {
    return tried;
  }
  EmbedRequest request;
  std::string packagePath;
  const int parsed = ParseEmbedArguments(others, &request, &packagePath);
  if (parsed != kArgumentsTaken) {
    return parsed;
  }
  std::string stubPath;
  std::vector<std::uint8_t> stub;
  std::string reason;
  // The stub and output are checked before the package is read, so those refusals cost no package
  // load.
  if (!PrepareStub(request, packagePath, &stubPath, &stub, &reason)) {
    return Refuse(reason);
  }
  PatcherContents contents;
  contents.packagePath = packagePath;
  // LoadPackage's failure gives kExitFailed without a line from Refuse.
  if (!LoadPackage(packagePath, &contents.package)) {
    return kExitFailed;
  }
  // The table loads before the extended package; with short-circuit evaluation a table failure
  // skips loading the extended package.
  if (!LoadEmbedSums(request, packagePath, &contents.sumsPath, &contents.sums, &reason) ||
      !LoadEmbedExtended(request, &contents, &reason)) {
    return Refuse(reason);
  }
  const int written = EmbedPatcher(request, stubPath, stub, contents);
  // The trial runs only when the patcher was written and --trial was given; any earlier status is
  // returned as is.
  if (written != kExitOk || trial.oldDir.empty()) {
    return written;
  }
  // A package made elsewhere may leave out files whose bytes did not change: their old
  // times are no failure of the trial.
  return TrialOrRemove(trial.oldDir, trial.newDir, request, contents, nullptr, true, false, nullptr)
             ? kExitOk
             : kExitTrialFailed;
}

int RunMakeCommand(const Arguments& arguments) {
  // Help is checked before any parsing, so it is shown even when the other arguments are
  // malformed.
  if (ShowHelp(arguments, kMakeHelp)) {
    return kExitOk;
  }
  TrialRequest trial;
  Arguments others;
  const int tried = TakeTrialOptions(arguments, "make", &trial, &others);
  if (tried != kArgumentsTaken) {
    return tried;
  }
  EmbedRequest request;
  BuildOptions options;
  const int parsed = ParseMakeArguments(others, &request, &options);
  if (parsed != kArgumentsTaken) {
    return parsed;
  }
  // Checked after the other arguments parse, so their usage errors are reported first.
  if (!trial.undo.empty() && trial.skip) {
    return UsageError("--undo is made from the trial's result: it cannot go with --no-trial",
                      "make");
  }

  // Parsing ends here; building, embedding, the trial and the undo patcher are left to
  // MakePatcher, whose status is the exit status. The trial runs unless --no-trial was given.
  MakeRequest make;
  make.build = options;
  make.embed = request;
  make.trial = !trial.skip;
  make.undoOutput = trial.undo;
  return MakePatcher(make, MakeProgress{}).status;
}
