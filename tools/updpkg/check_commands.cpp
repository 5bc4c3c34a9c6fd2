// updpkg check and verify: whether a package is well formed (with the restorer's own
// checks) and its table its own, and whether a folder can feed it.
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "package/names.h"
#include "package/package_format.h"
#include "tools/builder/name_encoding.h"
#include "tools/builder/tool_files.h"
#include "tools/updpkg/commands.h"
#include "tools/updpkg/examine_common.h"

namespace {

// The text ShowHelp prints for check. Its exit codes are the kExitOk and kExitProblems that
// RunCheckCommand returns, plus whatever ReadOnePackage returns.
const char kCheckHelp[] =
    "usage: updpkg check PACKAGE|PATCH.exe\n"
    "\n"
    "Checks every record (of a patcher: of the package it carries) with the\n"
    "restorer's own validation: header and op stream inside the package and the last\n"
    "record ending at its end, op-stream lengths not negative, ops filling their\n"
    "stream exactly, no negative literal count, output between new size and new size\n"
    "+ 100, no copy at or past source size + 100000. Each problem is given with its\n"
    "record and its offset in the package. Then the names the restorer refuses before\n"
    "it touches a file: names that leave the product folder, and names Windows cannot\n"
    "hold (a device name such as AUX.txt, one of < > : \" | ? * or a control\n"
    "character, a trailing dot or blank). Then whether PACKAGE.sum, the checksum\n"
    "table, belongs to the package (a package cut short or a table of another package\n"
    "is reported: upd refuses to start with them). Of a patcher, the first lines say\n"
    "whether it asks for administrator rights (the level of its manifest, as 'updpkg\n"
    "list' shows it), then the caption of its boxes that name the product and whether\n"
    "it is an undo patcher (as 'updpkg list' shows them), which are no problems of\n"
    "the package.\n"
    "\n"
    "The extended package beside it (PACKAGE.ext; of a patcher, its resource\n"
    "\"RCXBIN\") is checked the same way, as the restorer checks it before it starts:\n"
    "its head, each record's fields and names, and each rebuild's ops run to their\n"
    "end (copies inside the source, exactly the new size made, every compressed\n"
    "stream used up and no more); each problem is named with its record. With an\n"
    "extended package the checksum table must be of version 2 and bound to both\n"
    "packages.\n"
    "\n"
    "exit status: 0 well formed, 1 malformed, a name the restorer refuses, a table\n"
    "that does not belong or no package in the program, 2 usage error, 3 a file\n"
    "cannot be read\n";

// The text shown for verify. It gives the first 100 records because the loop below runs over the
// ScanPackage table, and the note further down names any records past kMaxRecords.
const char kVerifyHelp[] =
    "usage: updpkg verify PACKAGE|PATCH.exe DIR\n"
    "\n"
    "A dry run of the source checks of a restore in DIR (of a patcher: with the\n"
    "package it carries), changing nothing: for each of the first 100 records,\n"
    "whether its source in DIR has the size and the time the record expects (equal,\n"
    "or a whole number of hours under 48 apart), which records have no source, and\n"
    "which sources an earlier record writes or consumes first. With the checksum\n"
    "table PACKAGE.sum it also reads each source that passes and names those whose\n"
    "contents differ: another version of the file, which upd would refuse.\n"
    "\n"
    "Then the records of the extended package (PACKAGE.ext, or the patcher's\n"
    "\"RCXBIN\"), which the restorer works through after the fixed ones, with the same\n"
    "chain: a rebuild's source as above, a file to retire by its size, time (and with\n"
    "a table its contents; one already gone counts as retired), and a folder to make\n"
    "by whether a file stands at its name or at one of the folders above it.\n"
    "\n"
    "exit status: 0 every source passes, 1 a source fails, the package or its\n"
    "extended package is malformed or the program carries none, 2 usage error, 3 a\n"
    "file cannot be read\n";

// The outcomes in the order CheckSourceOnHost tests them, so a missing file is never reported for
// its size or time.
enum class SourceCheck { Match, Missing, SizeDiffers, TimeDiffers };

// The restorer's source check, on the host's file: status, then size, then time, as
// signed 32-bit numbers as the restorer has them.
SourceCheck CheckSourceOnHost(const std::string& path, std::int32_t size, std::int32_t time,
                              std::int32_t* actualTime) {
  FoundFile status;
  // actualTime is left untouched when the file is missing; callers read it only after TimeDiffers.
  if (!StatHostFile(path, &status)) {
    return SourceCheck::Missing;
  }
  *actualTime = status.modifiedTime < 0 || status.modifiedTime > INT32_MAX
                    ? -1
                    : static_cast<std::int32_t>(status.modifiedTime);
  // A time below 0 or past INT32_MAX has already become -1 above. Size is tested before time, so a
  // file that differs in both reports only its size.
  if (status.size != size) {
    return SourceCheck::SizeDiffers;
  }
  // The help text describes the match as equal or a whole number of hours under 48 apart.
  return TimesMatch(time, *actualTime) ? SourceCheck::Match : SourceCheck::TimeDiffers;
}

}  // namespace

int RunCheckCommand(const Arguments& arguments) {
  SurveyedPackage package;
  // ReadOnePackage deals with help, arguments and reading; any result other than kArgumentsTaken
  // is already the exit status.
  const int status = ReadOnePackage(arguments, "check", kCheckHelp, nullptr, &package);
  if (status != kArgumentsTaken) {
    return status;
  }
  const PackageSurvey& survey = package.survey;
  // The patcher's own first: what Windows asks before it starts is none of the package's.
  if (package.input.fromPatcher) {
    std::printf("runs as: %s\n", RunsAsText(package.input.level).c_str());
    std::printf("caption: %s\n", CaptionText(package.input).c_str());
    std::printf("undo: %s\n", UndoText(package.input).c_str());
  }
  // The survey's problems are printed first. Records that could not be read are still tried for
  // their names below.
  PrintProblems(stdout, survey);
  // Names are the restorer's next refusal, made before it touches a file.
  int refusedNames = 0;
  // The package size as the restorer's signed 32-bit offsets have it.
  const auto size = static_cast<std::int32_t>(package.bytes.size());
  for (std::size_t i = 0; i < survey.offsets.size(); ++i) {
    RecordHeader header;
    // A header that cannot be read is skipped, and its names are not checked.
    if (!ReadRecordHeader(package.bytes.data(), size, static_cast<std::int32_t>(survey.offsets[i]),
                          &header)) {
      continue;
    }
    const std::string refusal = NameRefusal(header);
    if (!refusal.empty()) {
      std::printf("record %d: %s; the restorer refuses it\n", static_cast<int>(i), refusal.c_str());
      refusedNames += 1;
    }
  }
  // Records past kMaxRecords are only noted; they do not change the exit status.
  if (survey.records > kMaxRecords) {
    std::printf("note: %d records; the restorer uses only the first %d\n",
                static_cast<int>(survey.records), static_cast<int>(kMaxRecords));
  }
  const ExtendedSurvey& extended = package.extended;
  for (const std::string& line : ExtendedProblemLines(extended)) {
    std::printf("%s\n", line.c_str());
  }
  // Extended rows are checked with the same kind of name refusal and add to the same count.
  for (const ExtendedRow& row : extended.rows) {
    const std::string refusal = ExtendedNameRefusal(row.kind, row.header);
    if (!refusal.empty()) {
      std::printf("extended record %d: %s; the restorer refuses it\n", static_cast<int>(row.index),
                  refusal.c_str());
      refusedNames += 1;
    }
  }
  // The summary lines come first; the exit status is decided from every check at the end.
  if (!survey.problems.empty()) {
    std::printf("%s: malformed: %d of %d records have problems\n", package.path.c_str(),
                static_cast<int>(survey.problems.size()), static_cast<int>(survey.records));
  } else {
    std::printf("%s: well formed, %d %s, %d bytes\n", package.path.c_str(),
                static_cast<int>(survey.records), RecordWord(survey.records),
                static_cast<int>(package.bytes.size()));
  }
  const bool extendedFine = ExtendedWellFormed(extended);
  if (!extended.present) {
    std::printf("no extended package\n");
  } else if (!extendedFine) {
    const int problems = static_cast<int>(ExtendedProblemCount(extended));
    std::printf("%s: malformed extended package: %d %s; the restorer changes nothing with it\n",
                extended.place.c_str(), problems, problems == 1 ? "problem" : "problems");
  } else {
    // One counter per kind, indexed by the kind's value minus one. The message reads them as
    // rebuild, folder, retire and drop, in that order.
    std::int32_t kinds[4] = {0, 0, 0, 0};
    for (const ExtendedRow& row : extended.rows) {
      kinds[static_cast<int>(row.kind) - 1] += 1;
    }
    // The drop count appears only when it is nonzero.
    const std::string dropped =
        kinds[3] > 0 ? ", " + std::to_string(kinds[3]) + " drop" : std::string();
    std::printf(
        "%s: well formed extended package, %d %s (%d rebuild, %d folder, %d retire%s), %lld "
        "bytes\n",
        extended.place.c_str(), static_cast<int>(extended.count), RecordWord(extended.count),
        static_cast<int>(kinds[0]), static_cast<int>(kinds[1]), static_cast<int>(kinds[2]),
        dropped.c_str(), static_cast<long long>(extended.size));
  }
  // A package cut at a record's end is well formed: only its table tells.
  const bool sumsFit = PrintChecksumCheck(SumsOf(package.path, package.input, package.bytes));
  // Refused names are summed over the fixed and extended packages.
  if (refusedNames > 0) {
    std::printf("%s: %d %s names the restorer refuses\n", package.path.c_str(), refusedNames,
                refusedNames == 1 ? "record has" : "records have");
  }
  // Every check must pass. A survey problem, an extended problem, a refused name or a table that
  // does not fit each gives kExitProblems.
  return survey.problems.empty() && extendedFine && refusedNames == 0 && sumsFit ? kExitOk
                                                                                 : kExitProblems;
}

namespace {

// What the earlier records of the run will have done to each name by the time a record
// looks at it: written a file (with the record's size, time and CRC-32), consumed it
// (the source of a rebuild under another name, a retired file), or made a folder.
enum class EffectKind { Written, Consumed, Folder };
// One entry of the run's map: the last thing an earlier record does to a name.
struct Effect {
  EffectKind kind;
  // Printed in messages when a later record runs into this effect.
  std::string record;  // "record 3", "extended record 0"
  // Meaningful only for Written; Consumed and Folder store 0 here and in time.
  std::int32_t size;
  std::int32_t time;
  // Used to find the writing record's target CRC in the table.
  SumRowIndex row;  // the writing record's row in the table
};

// Carries state through one verify pass in record order. effects keeps only the latest effect for
// each name, so a later record's entry replaces an earlier one. folder and sums are references to
// RunVerifyCommand's locals.
struct VerifyRun {
  const std::string& folder;
  const PackageSums& sums;
  std::map<std::string, Effect> effects;
  // With the table: records whose work is done already (their new file stands, their
  // folder stands, their file to retire is gone): the patch was applied.
  int restored = 0;
};

// With the table, whether the record's new file stands already, as the restorer counts a
// record done: the new size, the new time (or whole hours from it) and the new bytes.
bool AlreadyRestored(const VerifyRun& run, SumRowIndex index, const RecordHeader& h) {
  // Requires a bound table for the CRC, and a name that no earlier record touched: after such a
  // record, the file on disk is not the one this record would meet.
  if (!run.sums.bound || run.effects.count(h.targetName) != 0) {
    return false;
  }
  const std::string path = JoinHostPath(run.folder, h.targetName);
  FoundFile status;
  // Size and time come first, and only when both pass is the whole new file read for its CRC.
  if (!StatHostFile(path, &status) || status.size != h.newSize ||
      !TimesMatch(h.newTime, static_cast<std::int32_t>(status.modifiedTime))) {
    return false;
  }
  std::unique_ptr<std::uint8_t[]> bytes;
  std::string error;
  return ReadHostFile(path, h.newSize, &bytes, &error) &&
         Crc32(0, bytes.get(), h.newSize) == TargetCrcOf(run.sums.table, index);
}

// Gives labels such as "record 3" or "extended record 0", the text Effect::record stores.
std::string RecordLabel(SumRowIndex index) {
  return (index.extended ? "extended record " : "record ") + std::to_string(index.row);
}

// The restorer's check of a file a record reads (a source) or retires, where the run
// will have it: written or consumed by an earlier record, else in the folder. `gonePasses`:
// a file that is not there counts as done (a file to retire).
bool CheckFile(const VerifyRun& run, SumRowIndex index, const char* role, const char* packageName,
               std::int32_t size, std::int32_t time, bool gonePasses) {
  const std::string name = TerminalName(packageName);
  // The lookup uses the name as the package spells it; TerminalName is only for display.
  const auto effect = run.effects.find(packageName);
  // A name consumed earlier counts as done for a file to retire, and fails in every other role.
  if (effect != run.effects.end() && effect->second.kind == EffectKind::Consumed) {
    if (gonePasses) {
      std::printf("%s %s is consumed by %s first: counted as done\n", role, name.c_str(),
                  effect->second.record.c_str());
      return true;
    }
    std::printf("%s %s is consumed by %s first\n", role, name.c_str(),
                effect->second.record.c_str());
    return false;
  }
  // A folder made earlier fails whatever gonePasses says.
  if (effect != run.effects.end() && effect->second.kind == EffectKind::Folder) {
    std::printf("%s %s is a folder that %s makes\n", role, name.c_str(),
                effect->second.record.c_str());
    return false;
  }
  if (effect != run.effects.end()) {
    const Effect& e = effect->second;
    // An earlier write passes when its size matches, its time matches under TimesMatch and, with a
    // bound table, its target CRC equals this record's source CRC. Without a table, contents are
    // not compared.
    const bool ok = e.size == size && TimesMatch(time, e.time) &&
                    (!run.sums.bound ||
                     TargetCrcOf(run.sums.table, e.row) == SourceCrcOf(run.sums.table, index));
    std::printf("%s %s is written by %s first: %s\n", role, name.c_str(), e.record.c_str(),
                ok ? "passes" : "its size, time or contents will not match");
    return ok;
  }
  std::int32_t actualTime = 0;
  const std::string path = JoinHostPath(run.folder, packageName);
  // No earlier record touched the name, so the file in the folder is checked.
  switch (CheckSourceOnHost(path, size, time, &actualTime)) {
    case SourceCheck::Match:
      // PrintSourceContents gives the final answer, reading the contents when the table allows.
      return PrintSourceContents(run.sums, index, role, path, name.c_str(), size);
    case SourceCheck::Missing:
      if (gonePasses) {
        std::printf("%s %s is not there: counted as done\n", role, name.c_str());
        return true;
      }
      std::printf("%s %s is missing\n", role, name.c_str());
      return false;
    case SourceCheck::SizeDiffers: {
      FoundFile status;
      // The file is examined again only to show its actual size, since CheckSourceOnHost returns
      // just the outcome.
      StatHostFile(path, &status);
      std::printf("%s %s has %lld bytes, the record expects %d\n", role, name.c_str(),
                  static_cast<long long>(status.size), static_cast<int>(size));
      return false;
    }
    case SourceCheck::TimeDiffers:
      std::printf(
          "%s %s has the time %s, the record expects %s (or whole hours under 48 from it)\n", role,
          name.c_str(), TimeText(actualTime).c_str(), TimeText(time).c_str());
      return false;
  }
  // Reached only for a value outside the four enumerators.
  return false;
}

// The names a folder record makes, outermost first: each folder above it and itself.
std::vector<std::string> FolderChain(const char* name) {
  std::vector<std::string> chain;
  for (const char* at = name; *at != '\0';) {
    // NameCharLength steps over a code page 932 double-byte character as one unit. Only
    // single-byte units are tested as separators, so a trail byte is never taken for one.
    const std::size_t length = NameCharLength(at, Cp932LeadByte);
    // A separator at the very start adds nothing, and each later one adds the name up to it. A
    // name of three parts yields the first part, then the first two, then the whole name below.
    if (length == 1 && IsSeparator(NameSeparators::Package, static_cast<unsigned char>(*at)) &&
        at != name) {
      chain.emplace_back(name, static_cast<std::size_t>(at - name));
    }
    at += length;
  }
  chain.emplace_back(name);
  return chain;
}

// The restorer makes the folder and each folder above it; a file standing at any of
// those names fails the record.
bool CheckFolder(const VerifyRun& run, const char* packageName, bool* standing) {
  bool there = false;
  for (const std::string& part : FolderChain(packageName)) {
    const auto effect = run.effects.find(part);
    // An effect from an earlier record decides this part, and the host is not looked at for it.
    if (effect != run.effects.end()) {
      if (effect->second.kind == EffectKind::Written) {
        std::printf("a file that %s writes stands at %s\n", effect->second.record.c_str(),
                    TerminalName(part).c_str());
        return false;
      }
      // A consumed name leaves there false, and a folder made earlier sets it true.
      there = effect->second.kind == EffectKind::Folder;
      continue;
    }
    // No earlier record touched this part, so the host's entry decides.
    switch (ExamineOutputPlace(JoinHostPath(run.folder, part))) {
      case OutputPlace::kRegularFile:
        std::printf("a file stands at %s, where a folder is to be\n", TerminalName(part).c_str());
        return false;
      case OutputPlace::kUnreadable:
        std::printf("%s cannot be examined: %s\n", TerminalName(part).c_str(),
                    LastErrorText().c_str());
        return false;
      // Anything other than a regular file counts as the folder already standing.
      case OutputPlace::kOther:
        there = true;
        break;
      case OutputPlace::kFree:
        there = false;
        break;
    }
  }
  // there is overwritten at each part, so only the last part, the folder itself, decides standing.
  std::printf("folder %s %s\n", TerminalName(packageName).c_str(),
              there ? "is there already" : "will be made");
  *standing = there;
  return true;
}

// One fixed record, or a rebuild of the extended package.
bool VerifyRebuild(VerifyRun* run, SumRowIndex index, const RecordHeader& h,
                   const std::string& refusal) {
  bool ok = true;
  if (!refusal.empty()) {
    std::printf("%s; the restorer refuses it\n", refusal.c_str());
    ok = false;
  } else if (AlreadyRestored(*run, index, h)) {
    std::printf("already restored: the new file is there, its contents too\n");
    run->restored += 1;
  } else if (!HasSource(h)) {
    std::printf("no source (made from literal data)\n");
  } else {
    ok = CheckFile(*run, index, "source", h.sourceName, h.sourceSize, h.sourceTime, false);
  }
  // Effects are recorded whether or not the check passed, so later records see what this one would
  // do if it ran. A source with the target's name is not marked consumed; the Written entry below
  // takes that name.
  if (HasSource(h) && std::string(h.sourceName) != h.targetName) {
    run->effects[h.sourceName] = {EffectKind::Consumed, RecordLabel(index), 0, 0, index};
  }
  run->effects[h.targetName] = {EffectKind::Written, RecordLabel(index), h.newSize, h.newTime,
                                index};
  return ok;
}

bool VerifyExtended(VerifyRun* run, const ExtendedRow& row) {
  // Extended rows use their own index with extended set, which is how the table's rows for them
  // are found.
  const SumRowIndex index{true, row.index};
  const RecordHeader& h = row.header;
  const bool retire = row.kind == ExtendedKind::RetireFile;
  // Only the start of the line is printed here; the helpers below finish it.
  std::printf("extended record %d: %s %s: ", static_cast<int>(row.index),
              ExtendedKindName(row.kind),
              TerminalName(retire ? h.sourceName : h.targetName).c_str());
  const std::string refusal = ExtendedNameRefusal(row.kind, h);
  if (row.kind == ExtendedKind::Rebuild) {
    return VerifyRebuild(run, index, h, refusal);
  }
  // A folder the release drops: the restorer removes it once the files retired from it are
  // gone, and leaves it where anything else is in it.
  if (row.kind == ExtendedKind::RemoveFolder) {
    if (!refusal.empty()) {
      std::printf("%s; the restorer refuses it\n", refusal.c_str());
      return false;
    }
    // Only the host is checked, not effects. The record passes whether or not the folder is there,
    // unless its name is refused.
    const bool gone = !IsHostFolder(JoinHostPath(run->folder, h.targetName));
    std::printf("%s\n", gone ? "gone already" : "goes once the files retired from it are gone");
    // Counted as restored only with a bound table, as for the other kinds.
    run->restored += gone && run->sums.bound ? 1 : 0;
    return true;
  }
  bool ok = false;
  if (!refusal.empty()) {
    std::printf("%s; the restorer refuses it\n", refusal.c_str());
  } else if (retire) {
    FoundFile status;
    // A file retired already counts as done, as the restorer counts it.
    const bool gone = run->effects.count(h.sourceName) == 0 &&
                      !StatHostFile(JoinHostPath(run->folder, h.sourceName), &status);
    // gone is worked out before CheckFile, from effects and the host. CheckFile lets a missing
    // file pass on its own.
    ok = CheckFile(*run, index, "file to retire", h.sourceName, h.sourceSize, h.sourceTime, true);
    run->restored += gone && run->sums.bound ? 1 : 0;
  } else {
    bool standing = false;
    ok = CheckFolder(*run, h.targetName, &standing);
    run->restored += standing && run->sums.bound ? 1 : 0;
  }
  // A retire marks its source consumed, and a folder record marks each folder of its chain, even
  // when the record was refused; later records see these effects.
  if (retire) {
    run->effects[h.sourceName] = {EffectKind::Consumed, RecordLabel(index), 0, 0, index};
  } else {
    for (const std::string& part : FolderChain(h.targetName)) {
      run->effects[part] = {EffectKind::Folder, RecordLabel(index), 0, 0, index};
    }
  }
  return ok;
}

}  // namespace

int RunVerifyCommand(const Arguments& arguments) {
  if (ShowHelp(arguments, kVerifyHelp)) {
    return kExitOk;
  }
  Arguments names;
  // Exactly two names are taken: the package and the folder.
  const int taken = TakeNames(arguments, "verify", 2, "PACKAGE and DIR", &names);
  if (taken != kArgumentsTaken) {
    return taken;
  }
  const std::string& path = names[0];
  const std::string& folder = names[1];
  PackageInput input;
  int readStatus = kExitOk;
  if (!ReadPackageInput(path, "verify", &input, &readStatus)) {
    return readStatus;
  }
  const std::vector<std::uint8_t>& package = input.package;
  const PackageSurvey survey = Survey(package);
  // A malformed package stops the run before the folder is looked at.
  if (!survey.problems.empty()) {
    std::fprintf(stderr, "updpkg: %s is malformed; the restorer would fail these records:\n",
                 path.c_str());
    PrintProblems(stderr, survey);
    return kExitProblems;
  }
  const ExtendedSurvey extended = SurveyExtendedInput(input);
  if (!ExtendedWellFormed(extended)) {
    std::fprintf(stderr,
                 "updpkg: the extended package %s is malformed; the restorer changes nothing "
                 "with it:\n",
                 extended.place.c_str());
    for (const std::string& line : ExtendedProblemLines(extended)) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    return kExitProblems;
  }
  FoundFile folderStatus;
  // Only whether the folder exists is used here.
  if (!StatHostFile(folder, &folderStatus)) {
    std::fprintf(stderr, "updpkg: cannot find folder %s\n", folder.c_str());
    return kExitFailed;
  }
  const PackageSums sums = SumsOf(path, input, package);
  // A table that is present but not bound to the package is reported and ends the run. Without any
  // table, the run goes on with no content checks.
  if (sums.present && !sums.bound) {
    PrintChecksumCheck(sums);
    return kExitProblems;
  }
  RecordTable table;
  const auto size = static_cast<std::int32_t>(package.size());
  // ScanPackage fills table.offsets, and table.count, not survey.records, bounds the loop below.
  ScanPackage(package.data(), size, &table);
  // effects starts empty and restored starts at 0.
  VerifyRun run{folder, sums, {}};
  int failed = 0;
  for (std::int32_t row = 0; row < table.count; ++row) {
    RecordHeader h;
    ReadRecordHeader(package.data(), size, table.offsets[row], &h);
    std::printf("record %d: %s: ", static_cast<int>(row), TerminalName(h.targetName).c_str());
    // Fixed rows get the index {false, row}, and each is checked against the effects of the rows
    // before it.
    if (!VerifyRebuild(&run, {false, row}, h, NameRefusal(h))) {
      failed += 1;
    }
  }
  // The extended records come after the fixed ones, in their order.
  for (const ExtendedRow& row : extended.rows) {
    // Each extended row is checked against the effects left by every fixed row and by the extended
    // rows before it.
    if (!VerifyExtended(&run, row)) {
      failed += 1;
    }
  }
  // Records past kMaxRecords are named but do not change the exit status.
  if (survey.records > kMaxRecords) {
    std::printf("note: records %d to %d are never restored (only the first %d are used)\n",
                static_cast<int>(kMaxRecords), static_cast<int>(survey.records - 1),
                static_cast<int>(kMaxRecords));
  }
  const std::string records =
      RecordCountText(table.count, static_cast<long long>(extended.rows.size()));
  // With the table an author can ask whether the patch was applied.
  if (run.restored > 0) {
    std::printf("%d of %s already restored in %s\n", run.restored, records.c_str(), folder.c_str());
  }
  // Any failure gives kExitProblems, even when other records are already restored.
  if (failed > 0) {
    std::printf("%d of %s would fail their source check in %s\n", failed, records.c_str(),
                folder.c_str());
    return kExitProblems;
  }
  const std::size_t total = static_cast<std::size_t>(table.count) + extended.rows.size();
  // When every record is already restored, the patch is reported as applied. restored > 0 keeps a
  // package with no records from claiming that.
  if (run.restored > 0 && static_cast<std::size_t>(run.restored) == total) {
    std::printf("the patch is applied in %s: every record already restored\n", folder.c_str());
    return kExitOk;
  }
  std::printf("every source passes in %s: %s\n", folder.c_str(), records.c_str());
  return kExitOk;
}
