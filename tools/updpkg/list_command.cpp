// updpkg list: what a package holds, record by record, for people and as JSON.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "package/package_format.h"
#include "tools/builder/delta_build.h"
#include "tools/builder/name_encoding.h"
#include "tools/updpkg/commands.h"
#include "tools/updpkg/examine_common.h"
#include "tools/updpkg/utc_date.h"

namespace {

const char kListHelp[] =
    "usage: updpkg list [--json] PACKAGE|PATCH.exe\n"
    "\n"
    "One row per record: target, source (or -), new size, new time, source size,\n"
    "source time (times as UTC dates and as the raw numbers in the package), op\n"
    "count, copied and literal bytes of the file; then a total line (with what the\n"
    "ops of the 8-byte blocks write past the files' ends, which the restore cuts\n"
    "off), and the CRC-32 of each record's source and target from the checksum table\n"
    "(PACKAGE.sum, or the one the patcher carries) or that there is none. Of a\n"
    "patcher, the package it carries, after the product's name it shows (its title),\n"
    "the caption of its boxes that name the product (its own, resource \"RCCAPT\", or\n"
    "the one the restorer makes of the title) and whether it is an undo patcher\n"
    "(resource \"RCUNDO\": the caption then ends in the restorer's Japanese for\n"
    "\"undo\").\n"

    "Names are shown in the terminal's encoding (a byte that is no code page 932\n"
    "character as \\xNN). With --json the same as one JSON object in UTF-8 (such a\n"
    "byte as \\u0080 to \\u00ff; \"title\" and \"caption\" are null without one,\n"
    "\"undo\" is true or false). The size and times of a file that a record does not\n"
    "have are null, not 0 and a date in 1970, as the list shows \"-\" for them:\n"
    "\"source_size\", \"source_time\" and \"source_time_utc\" of a record without a\n"
    "source, \"new_size\", \"new_time\" and \"new_time_utc\" of an extended record that\n"
    "makes or drops a folder or retires a file.\n"
    "\n"
    "Of a patcher also whether it asks for administrator rights, from the level of its\n"
    "manifest (resource 1 of type 24): \"runs as: administrator (requireAdministrator)\"\n"
    "or \"runs as: the user who starts it (asInvoker)\", after the title; with --json\n"
    "the member \"execution_level\", the level as the manifest writes it (null for a\n"
    "package file and for a program whose manifest names none).\n"
    "\n"
    "Then the extended package (PACKAGE.ext beside a package file, the resource\n"
    "\"RCXBIN\" of a patcher): one row per record with its kind (rebuild, folder,\n"
    "retire, drop), target, source, sizes and times, and for a rebuild what its ops make\n"
    "(bytes copied from the source, added to it, given literally) and its three\n"
    "compressed streams (their coder, lzma2 or zlib, and control + add + literal\n"
    "bytes; \"lzma2 block\" for a record whose ops go on in the streams of the rebuild\n"
    "before it, which then are those of all the records of the block); with --json the\n"
    "members\n"
    "\"extended_package\" and \"extended\" (null without one). A version 2 checksum table\n"
    "lists the extended records' rows too.\n"
    "\n"
    "exit status: 0 listed, 1 the package or its extended package is malformed (the\n"
    "problems are listed), its table is not its own, or the program carries no\n"
    "package, 2 usage error, 3 a file cannot be read\n";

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
      std::snprintf(escaped, sizeof escaped, "\\u%04x",
                    ((byte & 0x03) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      result += escaped;
      ++i;
    } else {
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

// A record's size and time of a file it has (its new file, its source) as JSON members, or
// null where it has none: a folder record has neither, a retiring record no new file, a
// record without a source no source. Their fields in the package are zero, and a time of
// zero would read as a date in 1970.
std::string JsonFileMembers(const char* prefix, bool has, std::int32_t size, std::int32_t time) {
  const std::string name = prefix;
  if (!has) {
    return "\"" + name + "_size\": null, \"" + name + "_time\": null, \"" + name +
           "_time_utc\": null";
  }
  return "\"" + name + "_size\": " + std::to_string(size) + ", \"" + name +
         "_time\": " + std::to_string(time) + ", \"" + name + "_time_utc\": \"" +
         FormatUtcDate(time) + "\"";
}

const char* CoderName(StreamCoder coder) {
  return coder == StreamCoder::Lzma2 ? "lzma2" : "zlib";
}

// "extended_package" and "extended": null and null without an extended package.
void PrintExtendedJson(const ExtendedSurvey& survey) {
  if (!survey.present) {
    std::printf(", \"extended_package\": null, \"extended\": null");
    return;
  }
  std::printf(
      ", \"extended_package\": {\"file\": %s, \"size\": %lld, \"records\": %d, "
      "\"well_formed\": %s, \"problems\": [",
      JsonPath(survey.place).c_str(), static_cast<long long>(survey.size),
      static_cast<int>(survey.count), ExtendedWellFormed(survey) ? "true" : "false");
  const std::vector<std::string> problems = ExtendedProblemLines(survey);
  for (std::size_t i = 0; i < problems.size(); ++i) {
    std::printf("%s%s", i == 0 ? "" : ", ", JsonString(problems[i]).c_str());
  }
  std::printf("]}, \"extended\": [");
  for (std::size_t i = 0; i < survey.rows.size(); ++i) {
    const ExtendedRow& row = survey.rows[i];
    const RecordHeader& h = row.header;
    const bool target = row.kind != ExtendedKind::RetireFile;
    const bool source = HasSource(h);
    const bool newFile = row.kind == ExtendedKind::Rebuild;
    std::printf(
        "%s\n  {\"index\": %d, \"offset\": %d, \"kind\": \"%s\", \"target\": %s, \"source\": %s, "
        "%s, %s, \"ops\": %" PRId64 ", \"copied_bytes\": %" PRId64 ", \"added_bytes\": %" PRId64
        ", \"literal_bytes\": %" PRId64
        ", \"coder\": %s, \"control_length\": %d, \"add_length\": %d, \"literal_length\": %d, "
        "\"in_block\": %s, \"problem\": %s}",
        i == 0 ? "" : ",", static_cast<int>(row.index), static_cast<int>(row.offset),
        ExtendedKindName(row.kind), target ? JsonName(h.targetName).c_str() : "null",
        source ? JsonName(h.sourceName).c_str() : "null",
        JsonFileMembers("new", newFile, h.newSize, h.newTime).c_str(),
        JsonFileMembers("source", source, h.sourceSize, h.sourceTime).c_str(), row.ops,
        row.copiedBytes, row.addedBytes, row.literalBytes,
        newFile ? (std::string("\"") + CoderName(row.coder) + "\"").c_str() : "null",
        static_cast<int>(row.streamLengths[0]), static_cast<int>(row.streamLengths[1]),
        static_cast<int>(row.streamLengths[2]), row.inBlock ? "true" : "false",
        row.problem != ExtendedProblem::None
            ? JsonString(DescribeExtendedProblem(row.problem)).c_str()
            : "null");
  }
  std::printf("\n]");
}

// A name in a column of the listing. printf pads by bytes, but a terminal gives a
// double-byte character of code page 932 two columns and a single byte one, whatever the
// bytes of its own encoding: the package's spelling tells the width.
struct ShownName {
  std::string text;
  std::size_t columns;
  std::string Padded(std::size_t width) const {
    return text + std::string(width > columns ? width - columns : 0, ' ');
  }
};

ShownName ShowName(const std::string& packageName) {
  std::string converted;
  const bool whole =
      ConvertName(packageName, NameCharset::Package, NameCharset::Folder, &converted);
  ShownName shown{TerminalName(packageName), 0};
  // A name with bytes shown as \xNN has no simple width; its bytes shown are close enough.
  shown.columns = whole && shown.text == converted ? packageName.size() : shown.text.size();
  return shown;
}

// The compressed streams of a rebuild: control + add + literal bytes.
std::string StreamText(const ExtendedRow& row) {
  if (row.inBlock) {
    return std::string(CoderName(row.coder)) + " block";
  }
  return std::string(CoderName(row.coder)) + " " + std::to_string(row.streamLengths[0]) + "+" +
         std::to_string(row.streamLengths[1]) + "+" + std::to_string(row.streamLengths[2]);
}

struct ExtendedTotals {
  std::int32_t kinds[4] = {0, 0, 0, 0};  // rebuild, folder, retire, drop
  std::int64_t newBytes = 0;
  std::int64_t copied = 0;
  std::int64_t added = 0;
  std::int64_t literal = 0;
  std::int64_t streams = 0;
};

ExtendedTotals TotalOf(const ExtendedSurvey& survey) {
  ExtendedTotals totals;
  for (const ExtendedRow& row : survey.rows) {
    totals.kinds[static_cast<int>(row.kind) - 1] += 1;
    totals.newBytes += row.header.newSize;
    totals.copied += row.copiedBytes;
    totals.added += row.addedBytes;
    totals.literal += row.literalBytes;
    totals.streams += static_cast<std::int64_t>(row.streamLengths[0]) + row.streamLengths[1] +
                      row.streamLengths[2];
  }
  return totals;
}

// The extended records after the fixed ones, in the same columns where they have the
// same meaning.
void PrintExtendedText(const ExtendedSurvey& survey) {
  if (!survey.present) {
    std::printf("extended: none\n");
    return;
  }
  std::printf("extended: %s, %d %s, %lld bytes\n", survey.place.c_str(),
              static_cast<int>(survey.count), RecordWord(survey.count),
              static_cast<long long>(survey.size));
  std::vector<ShownName> targets;
  std::vector<ShownName> sources;
  std::size_t targetWidth = 6;
  std::size_t sourceWidth = 6;
  for (const ExtendedRow& row : survey.rows) {
    const bool target = row.kind != ExtendedKind::RetireFile;
    targets.push_back(ShowName(target ? row.header.targetName : "-"));
    sources.push_back(ShowName(HasSource(row.header) ? row.header.sourceName : "-"));
    targetWidth = std::max(targetWidth, targets.back().columns);
    sourceWidth = std::max(sourceWidth, sources.back().columns);
  }
  std::printf("%4s  %-7s  %-*s  %-*s  %10s  %-34s  %10s  %-34s  %10s  %10s  %10s  %s\n", "#",
              "kind", static_cast<int>(targetWidth), "target", static_cast<int>(sourceWidth),
              "source", "new size", "new time (UTC)", "src size", "source time (UTC)", "copied",
              "added", "literal", "streams (coder control+add+literal)");
  for (std::size_t i = 0; i < survey.rows.size(); ++i) {
    const ExtendedRow& row = survey.rows[i];
    const RecordHeader& h = row.header;
    const bool rebuild = row.kind == ExtendedKind::Rebuild;
    const bool source = HasSource(h);
    std::printf("%4d  %-7s  %s  %s  %10s  %-34s  %10s  %-34s  %10s  %10s  %10s  %s%s%s\n",
                static_cast<int>(row.index), ExtendedKindName(row.kind),
                targets[i].Padded(targetWidth).c_str(), sources[i].Padded(sourceWidth).c_str(),
                rebuild ? std::to_string(h.newSize).c_str() : "-",
                rebuild ? TimeText(h.newTime).c_str() : "-",
                source ? std::to_string(h.sourceSize).c_str() : "-",
                source ? TimeText(h.sourceTime).c_str() : "-",
                rebuild ? std::to_string(row.copiedBytes).c_str() : "-",
                rebuild ? std::to_string(row.addedBytes).c_str() : "-",
                rebuild ? std::to_string(row.literalBytes).c_str() : "-",
                rebuild ? StreamText(row).c_str() : "-",
                row.problem != ExtendedProblem::None ? "  ! " : "",
                row.problem != ExtendedProblem::None ? DescribeExtendedProblem(row.problem) : "");
  }
  const ExtendedTotals totals = TotalOf(survey);
  // Folders dropped are counted where a package has any: the line of the others stays.
  const std::string dropped =
      totals.kinds[3] > 0 ? ", " + std::to_string(totals.kinds[3]) + " drop" : std::string();
  std::printf("extended total: %d rebuild, %d folder, %d retire%s; %" PRId64 " new bytes, %" PRId64
              " copied, %" PRId64 " added, %" PRId64 " literal, %" PRId64 " bytes of streams\n",
              static_cast<int>(totals.kinds[0]), static_cast<int>(totals.kinds[1]),
              static_cast<int>(totals.kinds[2]), dropped.c_str(), totals.newBytes, totals.copied,
              totals.added, totals.literal, totals.streams);
  if (survey.scanProblem != ExtendedProblem::None) {
    // The records after it cannot be found: the last line of the problems says where.
    std::printf("  ! %s\n", ExtendedProblemLines(survey).back().c_str());
  }
}

struct ListRow {
  std::int32_t index;
  std::int64_t offset;
  RecordHeader header;
  OpStreamStats stats;
  const char* problem;  // null: well formed
};

}  // namespace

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
  for (std::size_t i = 0; i < survey.offsets.size(); ++i) {
    ListRow row{static_cast<std::int32_t>(i), survey.offsets[i], {}, {0, 0, 0}, nullptr};
    for (const Problem& problem : survey.problems) {
      if (problem.index == row.index) {
        row.problem = DescribeRecordProblem(problem.check.problem);
      }
    }
    if (!ReadRecordHeader(package.bytes.data(), size, static_cast<std::int32_t>(row.offset),
                          &row.header)) {
      continue;  // nothing of it can be shown; the problem list tells why
    }
    const std::int64_t streamStart = row.offset + kRecordHeaderSize;
    std::int64_t streamLength = row.header.opStreamLength;
    if (streamLength < 0 || streamStart + streamLength > size) {
      streamLength = 0;
    }
    row.stats = CountOps(package.bytes.data() + streamStart, streamLength,
                         row.header.newSize > 0 ? row.header.newSize : 0);
    rows.push_back(row);
  }
  std::int64_t newBytes = 0;
  std::int64_t ops = 0;
  std::int64_t copied = 0;
  std::int64_t literal = 0;
  std::int64_t pastEnd = 0;
  for (const ListRow& row : rows) {
    newBytes += row.header.newSize > 0 ? row.header.newSize : 0;
    ops += row.stats.ops;
    copied += row.stats.copiedBytes;
    literal += row.stats.literalBytes;
    pastEnd += row.stats.pastEndBytes;
  }
  const bool wellFormed = survey.problems.empty();
  const ExtendedSurvey& extended = package.extended;
  const bool extendedFine = ExtendedWellFormed(extended);
  const PackageSums sums = SumsOf(package.path, package.input, package.bytes);
  bool sumsFit = sums.bound || !sums.present;
  if (json) {
    const ProgramLevel& level = package.input.level;
    std::printf(
        "{\"package\": %s, \"title\": %s, \"execution_level\": %s, \"caption\": %s, "
        "\"undo\": %s, \"size\": %d, \"well_formed\": %s, \"records\": [",
        JsonPath(package.path).c_str(),
        package.input.hasTitle ? JsonName(package.input.title).c_str() : "null",
        level.found ? JsonString(ShownLevel(level)).c_str() : "null",
        package.input.hasCaption ? JsonName(package.input.caption).c_str() : "null",
        package.input.undo ? "true" : "false", static_cast<int>(size),
        wellFormed ? "true" : "false");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ListRow& row = rows[i];
      const RecordHeader& h = row.header;
      const bool source = HasSource(h);
      std::printf("%s\n  {\"index\": %d, \"offset\": %" PRId64
                  ", \"target\": %s, \"source\": %s, %s, %s, \"ops\": %d, \"copied_bytes\": "
                  "%" PRId64 ", \"literal_bytes\": %" PRId64 ", \"past_end_bytes\": %" PRId64
                  ", \"problem\": %s}",
                  i == 0 ? "" : ",", static_cast<int>(row.index), row.offset,
                  JsonName(h.targetName).c_str(), source ? JsonName(h.sourceName).c_str() : "null",
                  JsonFileMembers("new", true, h.newSize, h.newTime).c_str(),
                  JsonFileMembers("source", source, h.sourceSize, h.sourceTime).c_str(),
                  static_cast<int>(row.stats.ops), row.stats.copiedBytes, row.stats.literalBytes,
                  row.stats.pastEndBytes, row.problem ? JsonString(row.problem).c_str() : "null");
    }
    std::printf("\n], \"total\": {\"records\": %d, \"new_bytes\": %" PRId64 ", \"ops\": %" PRId64
                ", \"copied_bytes\": %" PRId64 ", \"literal_bytes\": %" PRId64
                ", \"past_end_bytes\": %" PRId64 "}",
                static_cast<int>(survey.records), newBytes, ops, copied, literal, pastEnd);
    PrintExtendedJson(extended);
    std::printf(", \"checksums\": ");
    PrintChecksumJson(sums);
    std::printf("}\n");
  } else {
    if (package.input.fromPatcher) {
      std::printf("title: %s\n", package.input.hasTitle
                                     ? TerminalName(package.input.title).c_str()
                                     : "(none: the restorer's texts say Quillfern)");
      std::printf("runs as: %s\n", RunsAsText(package.input.level).c_str());
      std::printf("caption: %s\n", CaptionText(package.input).c_str());
      std::printf("undo: %s\n", UndoText(package.input).c_str());
    }
    std::vector<ShownName> targets;
    std::vector<ShownName> sources;
    std::size_t targetWidth = 6;
    std::size_t sourceWidth = 6;
    for (const ListRow& row : rows) {
      targets.push_back(ShowName(row.header.targetName));
      sources.push_back(HasSource(row.header) ? ShowName(row.header.sourceName) : ShowName("-"));
      targetWidth = std::max(targetWidth, targets.back().columns);
      sourceWidth = std::max(sourceWidth, sources.back().columns);
    }
    std::printf("%4s  %-*s  %-*s  %10s  %-34s  %10s  %-34s  %5s  %10s  %10s\n", "#",
                static_cast<int>(targetWidth), "target", static_cast<int>(sourceWidth), "source",
                "new size", "new time (UTC)", "src size", "source time (UTC)", "ops", "copied",
                "literal");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ListRow& row = rows[i];
      const RecordHeader& h = row.header;
      const bool source = HasSource(h);
      std::printf("%4d  %s  %s  %10d  %-34s  %10s  %-34s  %5d  %10" PRId64 "  %10" PRId64 "%s%s\n",
                  static_cast<int>(row.index), targets[i].Padded(targetWidth).c_str(),
                  sources[i].Padded(sourceWidth).c_str(), static_cast<int>(h.newSize),
                  TimeText(h.newTime).c_str(), source ? std::to_string(h.sourceSize).c_str() : "-",
                  source ? TimeText(h.sourceTime).c_str() : "-", static_cast<int>(row.stats.ops),
                  row.stats.copiedBytes, row.stats.literalBytes, row.problem ? "  ! " : "",
                  row.problem ? row.problem : "");
    }
    std::printf("total: %d %s, %d bytes; %" PRId64 " new bytes, %" PRId64 " ops, %" PRId64
                " copied, %" PRId64 " literal",
                static_cast<int>(survey.records), RecordWord(survey.records),
                static_cast<int>(size), newBytes, ops, copied, literal);
    if (pastEnd > 0) {
      std::printf(" (and %" PRId64 " past the files' ends, which the restore cuts off)", pastEnd);
    }
    std::printf("\n");
    PrintExtendedText(extended);
    sumsFit = PrintChecksumList(sums);
  }
  if (!wellFormed) {
    std::fprintf(stderr, "updpkg: %s is malformed:\n", package.path.c_str());
    PrintProblems(stderr, survey);
  }
  if (!extendedFine) {
    std::fprintf(stderr, "updpkg: the extended package %s is malformed:\n", extended.place.c_str());
    for (const std::string& line : ExtendedProblemLines(extended)) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  return wellFormed && extendedFine && sumsFit ? kExitOk : kExitProblems;
}
