/*
 * Shared helpers for updpkg's examining commands: reading one PACKAGE argument, surveying the
 * package, refusing bad names, and turning what a patcher carries into readable lines.
 * ReadOnePackage drives the usual path: ParseOnePackage takes the argument, ReadPackageInput reads
 * the file, and then Survey (through CheckPackage and CollectRecord) and SurveyExtendedInput fill
 * a SurveyedPackage. The callers then use SumsOf to find the checksum table bound to the package
 * and its extended package. CaptionText, UndoText and RunsAsText describe how a patcher will look
 * and run, and NameRefusal and ExtendedNameRefusal give the first reason a record's names would be
 * refused.
 */
#include "tools/updpkg/examine_common.h"

#include <climits>
#include <initializer_list>

#include "package/names.h"
#include "package/package_format.h"
#include "tools/builder/name_encoding.h"
#include "tools/builder/tool_files.h"
#include "tools/updpkg/patcher_version.h"
#include "tools/updpkg/title_option.h"
#include "tools/updpkg/utc_date.h"

namespace {

// Visitor callback for CheckPackage: every record's start is kept, and faulty records are also
// kept with their check.
void CollectRecord(void* context, std::int32_t index, std::int64_t offset,
                   const RecordCheck& check) {
  auto* survey = static_cast<PackageSurvey*>(context);
  survey->offsets.push_back(offset);
  if (check.problem != RecordProblem::None) {
    survey->problems.push_back({index, offset, check});
  }
}

// A help request returns kExitOk, which callers treat as the exit status. --json is removed only
// where `json` is given, and exactly one name must remain.
int ParseOnePackage(const Arguments& arguments, const char* command, const char* help, bool* json,
                    std::string* path) {
  if (ShowHelp(arguments, help)) {
    return kExitOk;
  }
  Arguments rest;
  for (const std::string& argument : arguments) {
    if (json != nullptr && argument == "--json") {
      *json = true;
    } else {
      rest.push_back(argument);
    }
  }
  Arguments names;
  const int taken = TakeNames(rest, command, 1, "one PACKAGE", &names);
  if (taken == kArgumentsTaken) {
    *path = names[0];
  }
  return taken;
}

}  // namespace

// For example, a time of 3600 gives its UTC date followed by " (3600)".
std::string TimeText(std::int32_t time) {
  return FormatUtcDate(time) + " (" + std::to_string(time) + ")";
}

// The offsets come out in record order, so offsets[i] is record i's start.
PackageSurvey Survey(const std::vector<std::uint8_t>& package) {
  PackageSurvey survey{0, {}, {}};
  const PackageCheckVisitor visitor{&CollectRecord, &survey};
  CheckPackage(package.data(), static_cast<std::int32_t>(package.size()), visitor, &survey.records);
  return survey;
}

// One line per problem, in the order found.
void PrintProblems(std::FILE* out, const PackageSurvey& survey) {
  for (const Problem& problem : survey.problems) {
    std::fprintf(out, "%s\n",
                 FormatRecordProblem(problem.index, problem.offset, problem.check.problem,
                                     problem.check.packageOffset)
                     .c_str());
  }
}

namespace {

// Checks the names in the order given and returns the first refusal; an empty result means every
// name passes. Null entries, for a name a record lacks, are skipped.
std::string RefusalOfNames(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (name == nullptr) {
      continue;
    }
    // A name must stay inside the folder before Windows' naming rules are even considered.
    if (!IsSafeRelativeName(name, Cp932LeadByte)) {
      return "the name " + TerminalName(name) + " points outside the folder";
    }
    const WindowsNameCheck check = CheckWindowsName(name, Cp932LeadByte);
    if (check.problem != WindowsNameProblem::None) {
      return "Windows cannot hold the name " + TerminalName(name) + ": " +
             DescribeWindowsNameProblem(check.problem);
    }
  }
  return "";
}

}  // namespace

// The target is always checked, the source only when the record has one.
std::string NameRefusal(const RecordHeader& header) {
  return RefusalOfNames({header.targetName, HasSource(header) ? header.sourceName : nullptr});
}

// Same checks for an extended record, where the retiring kind leaves out the target.
std::string ExtendedNameRefusal(ExtendedKind kind, const RecordHeader& header) {
  // A retiring record has no target; the reader leaves its name empty.
  return RefusalOfNames({kind != ExtendedKind::RetireFile ? header.targetName : nullptr,
                         HasSource(header) ? header.sourceName : nullptr});
}

// Printable ASCII is kept except the backslash, which is escaped so that escapes stay unambiguous:
// a tab shows as \x09 and a backslash as \x5C.
std::string ShownLevel(const ProgramLevel& level) {
  std::string shown;
  for (const char c : level.level) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

// Builds the caption the restorer will show, then says where it came from: its own caption, the
// title, or the restorer's name.
std::string CaptionText(const PackageInput& input) {
  // The restorer passes over a title or a caption that breaks its rules, as if it were not
  // there: the line says what its boxes then show.
  std::string problem;
  const bool title = input.hasTitle && CheckTitle(input.title, &problem);
  const bool caption = input.hasCaption && CheckCaption(input.caption, &problem);
  const std::string shown = TerminalName(ComposeCaption(
      title ? input.title : kRestorerProduct, caption ? &input.caption : nullptr, input.undo));
  if (input.hasCaption && !caption) {
    return shown + " (the caption it carries is ignored: " + problem + ")";
  }
  // Without a valid caption of its own, the line says whether the shown text comes from the title
  // or the restorer's name.
  return caption
             ? shown
             : shown + " (none of its own: made of the " + (title ? "title)" : "restorer's name)");
}

// Shows whether the patcher is marked as taking a patch back off.
std::string UndoText(const PackageInput& input) {
  return input.undo ? "yes: it takes a patch back off, and its last box says so" : "no";
}

// Checks in order: no manifest, an unreadable manifest, no level in it, then the three known
// levels compared byte for byte, and anything else as unknown.
std::string RunsAsText(const ProgramLevel& level) {
  // Without a level Windows guesses: an elevation prompt for a name that holds "patch",
  // "update" or "setup", the writes of any other sent to a per-user copy of the folder.
  if (!level.manifest) {
    return "not said (no manifest: Windows guesses by the file's name)";
  }
  if (!level.problem.empty()) {
    return "cannot be told (" + level.problem + ")";
  }
  if (!level.found) {
    return "not said (the manifest names no execution level: Windows guesses by the file's "
           "name)";
  }
  const std::string shown = ShownLevel(level);
  if (level.level == kLevelRequireAdministrator) {
    return "administrator (" + shown + ")";
  }
  if (level.level == kLevelAsInvoker) {
    return "the user who starts it (" + shown + ")";
  }
  if (level.level == kLevelHighestAvailable) {
    return "the user who starts it, with the highest rights that user can have (" + shown + ")";
  }
  return "an execution level Windows does not know (" + shown + ")";
}

// The extended package, when present, is passed along so the table can be matched against both
// packages.
PackageSums SumsOf(const std::string& path, const PackageInput& input,
                   const std::vector<std::uint8_t>& package) {
  const std::vector<std::uint8_t>* extended = input.hasExtended ? &input.extended : nullptr;
  return input.fromPatcher ? CarriedPackageSums(path, input.hasSums, input.sums, package, extended)
                           : FindPackageSums(path, package, extended);
}

// Surveys only what the input holds; with no extended package, hasExtended is false and
// SurveyExtended handles it.
ExtendedSurvey SurveyExtendedInput(const PackageInput& input) {
  return SurveyExtended(input.hasExtended, input.extendedPlace, input.extended);
}

// The start of list and check: the one PACKAGE argument (and --json where `json` is
// given), read whole and surveyed. kArgumentsTaken to go on, else the exit status.
int ReadOnePackage(const Arguments& arguments, const char* command, const char* help, bool* json,
                   SurveyedPackage* package) {
  // Steps run in order: argument, read, survey of the package, survey of the extended package. Any
  // failure returns its status before the surveys.
  const int parsed = ParseOnePackage(arguments, command, help, json, &package->path);
  if (parsed != kArgumentsTaken) {
    return parsed;
  }
  int status = kExitOk;
  // The command name is passed along so ReadPackageInput can name the command in its messages.
  if (!ReadPackageInput(package->path, command, &package->input, &status)) {
    return status;
  }
  package->bytes = std::move(package->input.package);
  package->survey = Survey(package->bytes);
  package->extended = SurveyExtendedInput(package->input);
  return kArgumentsTaken;
}

// The error is printed and false returned; the caller decides the exit status.
bool LoadPackage(const std::string& path, std::vector<std::uint8_t>* package) {
  std::string error;
  // Sizes and offsets in a package are signed 32-bit.
  if (!ReadHostFileWhole(path, INT32_MAX, package, &error)) {
    std::fprintf(stderr, "updpkg: %s\n", error.c_str());
    return false;
  }
  return true;
}
