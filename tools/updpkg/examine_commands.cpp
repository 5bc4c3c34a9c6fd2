// updpkg list, check and verify: reading a package and telling what it holds, whether it
// is well formed (with the restorer's own checks), and whether a folder can feed it.
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>

#include "package/package_check.h"
#include "package/package_format.h"
#include "restore/paths.h"
#include "restore/source_location.h"
#include "tools/updpkg/checksum_report.h"
#include "tools/updpkg/commands.h"
#include "tools/updpkg/delta_build.h"
#include "tools/updpkg/name_encoding.h"
#include "tools/updpkg/package_input.h"
#include "tools/updpkg/tool_files.h"
#include "tools/updpkg/utc_date.h"

namespace {

// Help for list, printed when ParseOnePackage finds a help request; the exit statuses it names are
// the ones RunListCommand, TakeNames and ReadPackageInput return.
const char kListHelp[] =
    "usage: updpkg list [--json] PACKAGE|PATCH.exe\n"
    "\n"
    "One row per record: target, source (or -), new size, new time, source size, source\n"
    "time (times as UTC dates and as the raw numbers in the package), op count, copied and\n"
    "literal bytes; then a total line, and the CRC-32 of each record's source and target\n"
    "from the checksum table (PACKAGE.sum, or the one the patcher carries) or that there\n"
    "is none. Of a patcher, the package it carries, after the product's name it shows\n"
    "(its title). Names are shown in the terminal's encoding (a byte that is no code page\n"
    "932 character as \\xNN). With --json the same as one JSON object in UTF-8 (such a\n"
    "byte as \\u0080 to \\u00ff; \"title\" is null without one).\n"
    "\n"
    "exit status: 0 listed, 1 the package is malformed (its problems are listed), its\n"
    "table is not its own, or the program carries no package, 2 usage error, 3 the file\n"
    "cannot be read\n";

// Help for check; the limits it lists are enforced by CheckPackage, not in this file, so they must
// change together with it.
const char kCheckHelp[] =
    "usage: updpkg check PACKAGE|PATCH.exe\n"
    "\n"
    "Checks every record (of a patcher: of the package it carries) with the restorer's own "
    "validation: header and op stream inside\n"
    "the package and the last record ending at its end, op-stream lengths not negative,\n"
    "ops filling their stream exactly, no negative literal count, output between new size\n"
    "and new size + 100, no copy at or past source size + 100000. Each problem is given\n"
    "with its record and its offset in the package. Then whether PACKAGE.sum, the checksum\n"
    "table, belongs to the package (a package cut short or a table of another package is\n"
    "reported: upd refuses to start with them).\n"
    "\n"
    "exit status: 0 well formed, 1 malformed, a table that does not belong or no package\n"
    "in the program, 2 usage error, 3 the file cannot be read\n";

// Help for verify; the time tolerance it describes is applied by CheckSourceFile and TimesMatch,
// which RunVerifyCommand calls.
const char kVerifyHelp[] =
    "usage: updpkg verify PACKAGE|PATCH.exe DIR\n"
    "\n"
    "A dry run of the source checks of a restore in DIR (of a patcher: with the package it\n"
    "carries), changing nothing: for each of the\n"
    "first 100 records, whether its source in DIR has the size and the time the record\n"
    "expects (equal, or a whole number of hours under 48 apart), which records have no\n"
    "source, and which sources an earlier record writes or consumes first. With the\n"
    "checksum table PACKAGE.sum it also reads each source that passes and names those\n"
    "whose contents differ: another version of the file, which upd would refuse.\n"
    "\n"
    "exit status: 0 every source passes, 1 a source fails, the package is malformed or the\n"
    "program carries none, 2 usage error, 3 the file cannot be read\n";

// Both the date and the raw number are shown so a listing can be matched against the package
// bytes: a time of 0 gives FormatUtcDate(0) followed by " (0)".
std::string TimeText(std::int32_t time) {
  return FormatUtcDate(time) + " (" + std::to_string(time) + ")";
}

// One faulty record: index and offset are where the record starts, while check.packageOffset is
// where in the package the problem itself lies.
struct Problem {
  std::int32_t index;
  std::int64_t offset;
  RecordCheck check;
};

// records is the count CheckPackage reports. offsets gets one entry per visited record, in
// visiting order, so offsets[i] is record i's start (RunListCommand relies on this). problems
// holds only the records with a fault.
struct PackageSurvey {
  std::int32_t records;
  std::vector<Problem> problems;
  std::vector<std::int64_t> offsets;
};

// Visitor callback for CheckPackage, called once per record; context is the PackageSurvey handed
// over in the visitor.
void CollectRecord(void* context, std::int32_t index, std::int64_t offset,
                   const RecordCheck& check) {
  auto* survey = static_cast<PackageSurvey*>(context);
  survey->offsets.push_back(offset);
  if (check.problem != RecordProblem::None) {
    survey->problems.push_back({index, offset, check});
  }
}

// The size is cast to int32; LoadPackage caps its reads at INT32_MAX, which keeps the cast in
// range for what it reads.
PackageSurvey Survey(const std::vector<std::uint8_t>& package) {
  PackageSurvey survey{0, {}, {}};
  const PackageCheckVisitor visitor{&CollectRecord, &survey};
  CheckPackage(package.data(), static_cast<std::int32_t>(package.size()), visitor, &survey.records);
  return survey;
}

// One formatted line per problem, in the order CheckPackage found them.
void PrintProblems(std::FILE* out, const PackageSurvey& survey) {
  for (const Problem& problem : survey.problems) {
    std::fprintf(out, "%s\n",
                 FormatRecordProblem(problem.index, problem.offset, problem.check.problem,
                                     problem.check.packageOffset)
                     .c_str());
  }
}

// A byte that has no character in UTF-8 becomes the code point of its own value, which
// JsonString writes as \u0080 to \u00ff: JSON text must be UTF-8 throughout.
void ByteAsCodePoint(unsigned char byte, std::string* out) {
  *out += static_cast<char>(0xC0 | (byte >> 6));
  *out += static_cast<char>(0x80 | (byte & 0x3F));
}

// `text` is UTF-8.
std::string JsonString(const std::string& text) {
  std::string result = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // A quote or backslash would end or corrupt the literal, so it gets a backslash in front.
    if (byte == '"' || byte == '\\') {
      result += '\\';
      result += text[i];
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      result += escaped;
    } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < text.size()) {
      // U+0080 to U+00FF, the stand-ins of ByteAsCodePoint, written out as escapes.
      char escaped[8];
      // The lead byte gives the top two bits and the continuation byte the low six.
      std::snprintf(escaped, sizeof escaped, "\\u%04x",
                    ((byte & 0x03) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      result += escaped;
      // The continuation byte has already been used in the escape, so it is skipped.
      ++i;
    } else {
      // Any other byte is copied as is, including the bytes of longer UTF-8 sequences.
      result += text[i];
    }
  }
  return result + "\"";
}

std::string JsonName(const std::string& packageName) {
  return JsonString(ShowPackageName(packageName, NameCharset::Utf8, &ByteAsCodePoint));
}

// A path as given on the command line, in the terminal's encoding.
std::string JsonPath(const std::string& path) {
  std::string utf8;
  if (ConvertName(path, NameCharset::Folder, NameCharset::Utf8, &utf8)) {
    return JsonString(utf8);
  }
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      ByteAsCodePoint(byte, &utf8);
    }
  }
  return JsonString(utf8);
}

// The checksum table of the package read: the one a patcher carries, else PACKAGE.sum.
PackageSums SumsOf(const std::string& path, const PackageInput& input,
                   const std::vector<std::uint8_t>& package) {
  // A patcher's carried table is used even when a PACKAGE.sum lies beside the program.
  return input.fromPatcher ? CarriedPackageSums(path, input.hasSums, input.sums, package)
                           : FindPackageSums(path, package);
}

// A name in a column of the listing. printf pads by bytes, but a terminal gives a
// double-byte character of code page 932 two columns and a single byte one, whatever the
// bytes of its own encoding: the package's spelling tells the width.
struct ShownName {
  // The name as printed, in the terminal's encoding.
  std::string text;
  // Estimated terminal width of text, which may differ from its byte count.
  std::size_t columns;
  // Pads by columns, not bytes, and never cuts. Text with columns 2 padded to width 6 gets 4
  // spaces; a name already wider gets none.
  std::string Padded(std::size_t width) const {
    return text + std::string(width > columns ? width - columns : 0, ' ');
  }
};

// When the name converts whole and TerminalName shows exactly that conversion, the width is the
// package's byte count: a code page 932 double-byte character is two bytes and two columns,
// whatever its length in the terminal's encoding.
ShownName ShowName(const std::string& packageName) {
  std::string converted;
  const bool whole =
      ConvertName(packageName, NameCharset::Package, NameCharset::Folder, &converted);
  ShownName shown{TerminalName(packageName), 0};
  // A name with bytes shown as \xNN has no simple width; its bytes shown are close enough.
  shown.columns = whole && shown.text == converted ? packageName.size() : shown.text.size();
  return shown;
}

// One printable row of the listing. stats stays zero when the op stream lies outside the package.
struct ListRow {
  std::int32_t index;
  std::int64_t offset;
  RecordHeader header;
  OpStreamStats stats;
  // Points at DescribeRecordProblem's text.
  const char* problem;  // null: well formed
};

// A help request returns kExitOk. Callers treat anything other than kArgumentsTaken as the exit
// status. --json is taken out only when `json` is given; for check it stays in and counts as a
// name.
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
  // Exactly one name must remain; TakeNames reports any other count and returns its status.
  const int taken = TakeNames(rest, command, 1, "one PACKAGE", &names);
  if (taken == kArgumentsTaken) {
    *path = names[0];
  }
  return taken;
}

// Everything list and check work from, once the argument is read.
struct SurveyedPackage {
  std::string path;
  std::vector<std::uint8_t> bytes;
  PackageSurvey survey;
  PackageInput input;  // what was read; its package moved into `bytes`
};

// The start of list and check: the one PACKAGE argument (and --json where `json` is
// given), read whole and surveyed. kArgumentsTaken to go on, else the exit status.
int ReadOnePackage(const Arguments& arguments, const char* command, const char* help, bool* json,
                   SurveyedPackage* package) {
  const int parsed = ParseOnePackage(arguments, command, help, json, &package->path);
  if (parsed != kArgumentsTaken) {
    return parsed;
  }
  int status = kExitOk;
  // On failure ReadPackageInput has set the status to return.
  if (!ReadPackageInput(package->path, &package->input, &status)) {
    return status;
  }
  package->bytes = std::move(package->input.package);
  package->survey = Survey(package->bytes);
  return kArgumentsTaken;
}

}  // namespace

// The error is printed here, and the caller decides the exit status.
bool LoadPackage(const std::string& path, std::vector<std::uint8_t>* package) {
  std::string error;
  // Sizes and offsets in a package are signed 32-bit.
  if (!ReadHostFileWhole(path, INT32_MAX, package, &error)) {
    std::fprintf(stderr, "updpkg: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Reads and surveys the package, builds one row per readable record, totals them, then prints
// either JSON or columns. A malformed package still gets its listing before the exit status
// reports it.
int RunListCommand(const Arguments& arguments) {
  bool json = false;
  SurveyedPackage package;
  const int status = ReadOnePackage(arguments, "list", kListHelp, &json, &package);
  if (status != kArgumentsTaken) {
    return status;
  }
  const PackageSurvey& survey = package.survey;
  const auto size = static_cast<std::int32_t>(package.bytes.size());
  std::vector<ListRow> rows;
  // offsets[i] belongs to record i because CollectRecord appends in visiting order.
  for (std::size_t i = 0; i < survey.offsets.size(); ++i) {
    ListRow row{static_cast<std::int32_t>(i), survey.offsets[i], {}, {0, 0, 0}, nullptr};
    // When a record has more than one problem, the last one found is the one described.
    for (const Problem& problem : survey.problems) {
      if (problem.index == row.index) {
        row.problem = DescribeRecordProblem(problem.check.problem);
      }
    }
    // A record whose header cannot be read gets no row, so rows can be fewer than offsets, and the
    // totals below leave it out.
    if (!ReadRecordHeader(package.bytes.data(), size, static_cast<std::int32_t>(row.offset),
                          &row.header)) {
      continue;  // nothing of it can be shown; the problem list tells why
    }
    // The stream follows the fixed-size header. A negative length, or one running past the package
    // end, is counted as an empty stream instead of being read out of bounds.
    const std::int64_t streamStart = row.offset + kRecordHeaderSize;
    std::int64_t streamLength = row.header.opStreamLength;
    if (streamLength < 0 || streamStart + streamLength > size) {
      streamLength = 0;
    }
    row.stats = CountOps(package.bytes.data() + streamStart, streamLength);
    rows.push_back(row);
  }
  std::int64_t newBytes = 0;
  std::int64_t ops = 0;
  std::int64_t copied = 0;
  std::int64_t literal = 0;
  for (const ListRow& row : rows) {
    // Negative new sizes are left out of the total instead of lowering it.
    newBytes += row.header.newSize > 0 ? row.header.newSize : 0;
    ops += row.stats.ops;
    copied += row.stats.copiedBytes;
    literal += row.stats.literalBytes;
  }
  const bool wellFormed = survey.problems.empty();
  const PackageSums sums = SumsOf(package.path, package.input, package.bytes);
  // A missing table is acceptable; a table that is present but not bound to the package fails. In
  // text mode PrintChecksumList's answer replaces this.
  bool sumsFit = sums.bound || !sums.present;
  if (json) {
    std::printf(
        "{\"package\": %s, \"title\": %s, \"size\": %d, \"well_formed\": %s, "
        "\"records\": [",
        JsonPath(package.path).c_str(),
        package.input.hasTitle ? JsonName(package.input.title).c_str() : "null",
        static_cast<int>(size), wellFormed ? "true" : "false");
    // Every record after the first is preceded by a comma.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ListRow& row = rows[i];
      const RecordHeader& h = row.header;
      const bool source = HasSource(h);
      std::printf(
          "%s\n  {\"index\": %d, \"offset\": %" PRId64
          ", \"target\": %s, \"source\": %s, "
          "\"new_size\": %d, \"new_time\": %d, \"new_time_utc\": \"%s\", \"source_size\": %d, "
          "\"source_time\": %d, \"source_time_utc\": \"%s\", \"ops\": %d, \"copied_bytes\": "
          "%" PRId64 ", \"literal_bytes\": %" PRId64 ", \"problem\": %s}",
          i == 0 ? "" : ",", static_cast<int>(row.index), row.offset,
          JsonName(h.targetName).c_str(), source ? JsonName(h.sourceName).c_str() : "null",
          static_cast<int>(h.newSize), static_cast<int>(h.newTime),
          FormatUtcDate(h.newTime).c_str(), static_cast<int>(h.sourceSize),
          static_cast<int>(h.sourceTime), FormatUtcDate(h.sourceTime).c_str(),
          static_cast<int>(row.stats.ops), row.stats.copiedBytes, row.stats.literalBytes,
          row.problem ? JsonString(row.problem).c_str() : "null");
    }
    // The record count is survey.records, not rows.size(), so records skipped for an unreadable
    // header still count.
    std::printf("\n], \"total\": {\"records\": %d, \"new_bytes\": %" PRId64 ", \"ops\": %" PRId64
                ", \"copied_bytes\": %" PRId64 ", \"literal_bytes\": %" PRId64 "}, \"checksums\": ",
                static_cast<int>(survey.records), newBytes, ops, copied, literal);
    PrintChecksumJson(sums);
    std::printf("}\n");
  } else {
    // Only a patcher carries a title, so plain packages get no title line.
    if (package.input.fromPatcher) {
      std::printf("title: %s\n", package.input.hasTitle
                                     ? TerminalName(package.input.title).c_str()
                                     : "(none: the restorer's texts say Quillfern)");
    }
    std::vector<ShownName> targets;
    std::vector<ShownName> sources;
    // Widths start at 6, the length of the headings "target" and "source".
    std::size_t targetWidth = 6;
    std::size_t sourceWidth = 6;
    for (const ListRow& row : rows) {
      targets.push_back(ShowName(row.header.targetName));
      // A record without a source shows "-", which is one column wide.
      sources.push_back(HasSource(row.header) ? ShowName(row.header.sourceName) : ShowName("-"));
      targetWidth = std::max(targetWidth, targets.back().columns);
      sourceWidth = std::max(sourceWidth, sources.back().columns);
    }
    // The heading widths match the fixed field widths of the row format below, so the columns line
    // up.
    std::printf("%4s  %-*s  %-*s  %10s  %-34s  %10s  %-34s  %5s  %10s  %10s\n", "#",
                static_cast<int>(targetWidth), "target", static_cast<int>(sourceWidth), "source",
                "new size", "new time (UTC)", "src size", "source time (UTC)", "ops", "copied",
                "literal");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ListRow& row = rows[i];
      const RecordHeader& h = row.header;
      const bool source = HasSource(h);
      // The target and source columns are padded by ShownName, not by printf, so double-byte names
      // line up.
      std::printf("%4d  %s  %s  %10d  %-34s  %10s  %-34s  %5d  %10" PRId64 "  %10" PRId64 "%s%s\n",
                  static_cast<int>(row.index), targets[i].Padded(targetWidth).c_str(),
                  sources[i].Padded(sourceWidth).c_str(), static_cast<int>(h.newSize),
                  TimeText(h.newTime).c_str(), source ? std::to_string(h.sourceSize).c_str() : "-",
                  source ? TimeText(h.sourceTime).c_str() : "-", static_cast<int>(row.stats.ops),
                  row.stats.copiedBytes, row.stats.literalBytes, row.problem ? "  ! " : "",
                  row.problem ? row.problem : "");
    }
    std::printf("total: %d records, %d bytes; %" PRId64 " new bytes, %" PRId64 " ops, %" PRId64
                " copied, %" PRId64 " literal\n",
                static_cast<int>(survey.records), static_cast<int>(size), newBytes, ops, copied,
                literal);
    sumsFit = PrintChecksumList(sums);
  }
  // A malformed package returns kExitProblems whatever its table says; the problems go to stderr
  // after the listing on stdout.
  if (!wellFormed) {
    std::fprintf(stderr, "updpkg: %s is malformed:\n", package.path.c_str());
    PrintProblems(stderr, survey);
    return kExitProblems;
  }
  return sumsFit ? kExitOk : kExitProblems;
}

// Like list, but without --json. The problems are printed first, then the summary, then the table
// check; either a fault or a table that does not fit gives kExitProblems.
int RunCheckCommand(const Arguments& arguments) {
  SurveyedPackage package;
  const int status = ReadOnePackage(arguments, "check", kCheckHelp, nullptr, &package);
  if (status != kArgumentsTaken) {
    return status;
  }
  const PackageSurvey& survey = package.survey;
  PrintProblems(stdout, survey);
  // Records past kMaxRecords are still checked; the note only says the restorer will skip them.
  if (survey.records > kMaxRecords) {
    std::printf("note: %d records; the restorer uses only the first %d\n",
                static_cast<int>(survey.records), static_cast<int>(kMaxRecords));
  }
  if (!survey.problems.empty()) {
    std::printf("%s: malformed: %d of %d records have problems\n", package.path.c_str(),
                static_cast<int>(survey.problems.size()), static_cast<int>(survey.records));
  } else {
    std::printf("%s: well formed, %d records, %d bytes\n", package.path.c_str(),
                static_cast<int>(survey.records), static_cast<int>(package.bytes.size()));
  }
  // A package cut at a record's end is well formed: only its table tells.
  const bool sumsFit = PrintChecksumCheck(SumsOf(package.path, package.input, package.bytes));
  // Both conditions must hold for kExitOk.
  return survey.problems.empty() && sumsFit ? kExitOk : kExitProblems;
}

// Order matters here: help, then exactly two names, then reading and surveying. A malformed
// package stops before the folder is looked at, and a table present but not bound stops before any
// source is read.
int RunVerifyCommand(const Arguments& arguments) {
  if (ShowHelp(arguments, kVerifyHelp)) {
    return kExitOk;
  }
  Arguments names;
  const int taken = TakeNames(arguments, "verify", 2, "PACKAGE and DIR", &names);
  if (taken != kArgumentsTaken) {
    return taken;
  }
  const std::string& path = names[0];
  const std::string& folder = names[1];
  PackageInput input;
  int readStatus = kExitOk;
  if (!ReadPackageInput(path, &input, &readStatus)) {
    return readStatus;
  }
  const std::vector<std::uint8_t>& package = input.package;
  const PackageSurvey survey = Survey(package);
  if (!survey.problems.empty()) {
    std::fprintf(stderr, "updpkg: %s is malformed; the restorer would fail these records:\n",
                 path.c_str());
    PrintProblems(stderr, survey);
    return kExitProblems;
  }
  FoundFile folderStatus;
  // This only checks that something exists at DIR; each source is then looked up beneath it.
  if (!StatHostFile(folder, &folderStatus)) {
    std::fprintf(stderr, "updpkg: cannot find folder %s\n", folder.c_str());
    return kExitFailed;
  }
  const PackageSums sums = SumsOf(path, input, package);
  // Only a bound table lets the content checks run; a stray one refuses the whole run.
  if (sums.present && !sums.bound) {
    PrintChecksumCheck(sums);
    return kExitProblems;
  }
  RecordTable table;
  const auto size = static_cast<std::int32_t>(package.size());
  // Rows come from ScanPackage's table, so the loop covers table.count records, which can be fewer
  // than survey.records.
  ScanPackage(package.data(), size, &table);
  // What the earlier records of the run will have done to each name by the time a record
  // looks for its source: written it (with the record's size and time) or consumed it.
  struct Effect {
    // True if an earlier record wrote the name, false if it consumed it.
    bool written;
    // The last record that touched the name.
    std::int32_t record;
    // Set from the writing record's new size; zero when the name was consumed.
    std::int32_t size;
    // Set from the writing record's new time; zero when the name was consumed.
    std::int32_t time;
  };
  // Keyed by the raw package name, so names differing only in spelling are separate entries.
  std::map<std::string, Effect> effects;
  int failed = 0;
  for (std::int32_t row = 0; row < table.count; ++row) {
    RecordHeader h;
    ReadRecordHeader(package.data(), size, table.offsets[row], &h);
    const std::string target = TerminalName(h.targetName);
    const std::string source = TerminalName(h.sourceName);
    std::printf("record %d: %s: ", static_cast<int>(row), target.c_str());
    bool ok = true;
    // An unsafe name fails the record without touching the folder.
    if (!IsSafeRelativeName(h.targetName) || (HasSource(h) && !IsSafeRelativeName(h.sourceName))) {
      std::printf("a name points outside the folder; the restorer refuses it\n");
      ok = false;
    } else if (!HasSource(h)) {
      std::printf("no source (made from literal data)\n");
    } else {
      const auto effect = effects.find(h.sourceName);
      // An entry with written false means an earlier record used this file as its source and
      // consumed it.
      if (effect != effects.end() && !effect->second.written) {
        std::printf("source %s is consumed by record %d first\n", source.c_str(),
                    static_cast<int>(effect->second.record));
        ok = false;
      } else if (effect != effects.end()) {
        const Effect& e = effect->second;
        // The source will be the earlier record's output, so it is compared with that record's new
        // size and time (within TimesMatch's tolerance) and, with a bound table, that record's
        // target CRC must equal this record's expected source CRC.
        ok = e.size == h.sourceSize && TimesMatch(h.sourceTime, e.time) &&
             (!sums.bound || sums.table.targetCrc[e.record] == sums.table.sourceCrc[row]);
        std::printf("source %s is written by record %d first: %s\n", source.c_str(),
                    static_cast<int>(e.record),
                    ok ? "passes" : "its size, time or contents will not match");
      } else {
        // No earlier record touched the name, so the file on disk is what the restorer would find.
        std::int32_t actualTime = 0;
        const std::string sourcePath = JoinHostPath(folder, h.sourceName);
        // The restorer's own check takes its paths in code page 932, as the restorer has them.
        std::string enginePath;
        // If the path does not convert, it is passed through unchanged.
        if (!ConvertName(sourcePath, NameCharset::Folder, NameCharset::Package, &enginePath)) {
          enginePath = sourcePath;
        }
        switch (CheckSourceFile(enginePath.c_str(), h.sourceSize, h.sourceTime, &actualTime)) {
          case SourceCheck::Match:
            // Size and time match; PrintSourceContents then decides, using the table's CRC when
            // there is one.
            ok = PrintSourceContents(sums, row, sourcePath, source.c_str(), h.sourceSize);
            break;
          case SourceCheck::Missing:
            std::printf("source %s is missing\n", source.c_str());
            ok = false;
            break;
          case SourceCheck::SizeDiffers: {
            FoundFile status;
            // Statted again only to print the actual size.
            StatHostFile(sourcePath, &status);
            std::printf("source %s has %lld bytes, the record expects %d\n", source.c_str(),
                        static_cast<long long>(status.size), static_cast<int>(h.sourceSize));
            ok = false;
            break;
          }
          case SourceCheck::TimeDiffers:
            std::printf(
                "source %s has the time %s, the record expects %s (or whole hours under "
                "48 from it)\n",
                source.c_str(), TimeText(actualTime).c_str(), TimeText(h.sourceTime).c_str());
            ok = false;
            break;
        }
      }
    }
    if (!ok) {
      failed += 1;
    }
    // A record whose source is another name consumes that name for later records; a record
    // updating a file in place only writes it.
    if (HasSource(h) && std::string(h.sourceName) != h.targetName) {
      effects[h.sourceName] = {false, row, 0, 0};
    }
    // Recorded after the check, so a record never sees its own effect, and a later record
    // overrides an earlier entry.
    effects[h.targetName] = {true, row, h.newSize, h.newTime};
  }
  // Same note as check: records past kMaxRecords are never reached by the restorer.
  if (survey.records > kMaxRecords) {
    std::printf("note: records %d to %d are never restored (only the first %d are used)\n",
                static_cast<int>(kMaxRecords), static_cast<int>(survey.records - 1),
                static_cast<int>(kMaxRecords));
  }
  // Every record is checked before the status is decided, so all failures are listed.
  if (failed > 0) {
    std::printf("%d of %d records would fail their source check in %s\n", failed,
                static_cast<int>(table.count), folder.c_str());
    return kExitProblems;
  }
  std::printf("every source passes in %s (%d records)\n", folder.c_str(),
              static_cast<int>(table.count));
  return kExitOk;
}
