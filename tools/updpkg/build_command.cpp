// updpkg build: options, progress display and the summary around BuildPackage.
#include <cstdio>
#include <cstdlib>

#include "tools/builder/build_checksums.h"
#include "tools/builder/name_encoding.h"
#include "tools/builder/package_build.h"
#include "tools/builder/tool_files.h"
#include "tools/updpkg/commands.h"

namespace {

// The text ShowHelp prints for the build command. What it describes about records is done by
// BuildPackage; this file only reads options and prints the results.
const char kBuildHelp[] =
    "usage: updpkg build OLD_DIR NEW_DIR -o PACKAGE [--block 8|1] [--map OLD=NEW]...\n"
    "                    [--skip-time-only] [--no-sums] [--fixed-only] [--zlib]\n"
    "\n"
    "Makes one record for each file of NEW_DIR (subfolders included) that OLD_DIR\n"
    "lacks or holds with other contents. A file with the same bytes and another\n"
    "modification time gets a record that copies it in place (one copy op), so that\n"
    "the restored file carries the new time. Files that are the same in bytes and\n"
    "time get no record. Records come in name order (byte order, '\\' between\n"
    "folders), after the mapped pairs in the order given.\n"
    "\n"
    "A record is positional, in PACKAGE, the fixed package every restorer reads: copy\n"
    "ops where the bytes at the same positions are equal, literal ops elsewhere (a\n"
    "record without a source: one literal op). Where a record of the extended package\n"
    "PACKAGE.ext is at most 90 % of the positional one, the file gets that instead:\n"
    "for data that moved, copies from anywhere in the old file, differences where\n"
    "moved code changed a little, and literals; for a file changed in place (less\n"
    "than 1/32 of its positional record literal), which is not searched, its\n"
    "positional ops; either compressed. The extended package also makes the folders\n"
    "NEW_DIR adds (before their files, whose records go there too) and, at its end,\n"
    "retires the files of OLD_DIR that NEW_DIR lacks, so that the restored folder\n"
    "equals NEW_DIR. Records past the hundredth go there too, and so does a record\n"
    "that reads or writes a name an earlier extended record touches, which keeps\n"
    "their order in the restore (the extended package comes after the fixed one). A\n"
    "file of 64 KiB or more new under its name takes as its source the old file it\n"
    "moved from, where one holds most of its bytes: of the same extension and about\n"
    "its size, dropped by NEW_DIR or kept there as a file a quarter of the size or\n"
    "less (whose record then follows, without a source), as an implicit --map.\n"
    "PACKAGE.ext is written only when it has records, in step with PACKAGE and its\n"
    "checksum table (an earlier one beside PACKAGE is removed otherwise).\n"
    "\n"
    "options:\n"
    "  -o, --output PACKAGE  the package to write (written under a temporary name and\n"
    "                        renamed; it replaces only a regular file, never one of\n"
    "                        the input files)\n"
    "  --block 8             8-byte blocks at fixed positions, the shape of the\n"
    "                        shipped package (the default)\n"
    "  --block 1             byte-granular ops chosen for the smallest package\n"
    "  --map OLD=NEW         a record that makes NEW (a name in NEW_DIR) from OLD (a\n"
    "                        name in OLD_DIR), which the restore consumes; repeatable\n"
    "  --skip-time-only      no record for a file whose bytes are the same and only\n"
    "                        its time changed (the restored file keeps its old time)\n"
    "  --no-sums             no checksum table PACKAGE.sum\n"
    "  --fixed-only          the fixed package alone, for restorers that read nothing\n"
    "                        else: every record positional, more than 100 refused,\n"
    "                        new folders and dropped files only reported\n"
    "  --zlib                the extended package's streams in zlib instead of LZMA2,\n"
    "                        each record's own (no blocks shared by small records), for\n"
    "                        restorers made before they read LZMA2 (larger)\n"
    "\n"
    "Refused, with nothing written: a name Windows cannot hold, in either folder and\n"
    "whether its file changed or not (a device name such as AUX.txt, one of\n"
    "< > : \" | ? * or a control character, a trailing dot or blank: refused by the\n"
    "name before the file is read, and a folder of such a name is not looked into),\n"
    "two names of one folder that Windows takes as one, a name with no form in code\n"
    "page 932, a name over 255 bytes, a file of 2 GiB or more, a time that does not\n"
    "fit 32 bits, a folder that cannot be read; with --fixed-only, more than 100\n"
    "records. With --fixed-only, files of OLD_DIR that NEW_DIR lacks are reported\n"
    "(the package cannot delete them), and so are new folders (the restorer makes\n"
    "none).\n"
    "\n"
    "exit status: 0 written, 2 usage error, 3 refused or failed (nothing written)\n";

// Below this much new data a build is over before a progress display would help.
constexpr std::int64_t kProgressThreshold = std::int64_t{64} << 20;

// Receives BuildPackage's progress through the two static callbacks, with the display itself
// passed back as the context pointer. OnStart must come first, because it sets total and active,
// and Finish ends a terminal bar with its newline.
struct ProgressDisplay {
  // Set by OnStart only when the total reaches kProgressThreshold; below that, nothing is printed.
  bool active;
  // Chooses between a bar redrawn on one line and separate log lines.
  bool terminal;
  std::int64_t total;
  // -1 before anything has been shown, so the first update always prints.
  int shown;  // last percentage shown

  static void OnStart(void* context, std::int64_t total) {
    auto* display = static_cast<ProgressDisplay*>(context);
    display->total = total;
    // A total of exactly 64 << 20 bytes already turns the display on.
    display->active = total >= kProgressThreshold;
    display->terminal = IsTerminal(stderr);
    display->shown = -1;
  }

  static void OnProgress(void* context, std::int64_t done) {
    auto* display = static_cast<ProgressDisplay*>(context);
    // This also keeps the division below from running with a total of zero or less.
    if (!display->active || display->total <= 0) {
      return;
    }
    // The percent is rounded down: 30 MiB done of 64 MiB gives 46.
    const int percent = static_cast<int>(done * 100 / display->total);
    if (display->terminal) {
      // On a terminal the line is redrawn only when the whole percent changes.
      if (percent == display->shown) {
        return;
      }
      char bar[41];
      for (int i = 0; i < 40; ++i) {
        // percent * 40 / 100 cells are filled, so 46 % fills 18 of the 40.
        bar[i] = i < percent * 40 / 100 ? '#' : '.';
      }
      bar[40] = '\0';
      // The leading carriage return draws over the previous bar. The sizes are whole MiB, rounded
      // down by the shift.
      std::fprintf(stderr, "\rupdpkg: [%s] %3d%% %lld/%lld MiB", bar, percent,
                   static_cast<long long>(done >> 20),
                   static_cast<long long>(display->total >> 20));
      std::fflush(stderr);
    } else {
      // A log gets a line every tenth, not a line per update.
      if (percent / 10 == display->shown / 10 && display->shown >= 0) {
        return;
      }
      // The percent is rounded down to its tenth, so 46 prints as 40. A later 47 to 49 then print
      // nothing, since their tenth equals that of the 46 last shown.
      std::fprintf(stderr, "updpkg: %d%% (%lld of %lld MiB)\n", percent / 10 * 10,
                   static_cast<long long>(done >> 20),
                   static_cast<long long>(display->total >> 20));
    }
    // Stored for both kinds of display; the log branch compares only its tenths.
    display->shown = percent;
  }

  // Only a terminal bar, which has no newline of its own, needs one before the summary. It is
  // called after BuildPackage returns, whether or not the build succeeded.
  void Finish() const {
    if (active && terminal) {
      std::fputc('\n', stderr);
    }
  }
};

// A file that an earlier build left beside the package and this one does not write.
int RemoveStale(const std::string& path) {
  FoundFile stale;
  // When nothing is there, there is nothing to remove and the result is success.
  if (StatHostFile(path, &stale)) {
    DeleteHostFile(path);
    // The path is checked again after the delete: the file still being there is what counts as
    // failure.
    if (StatHostFile(path, &stale)) {
      std::fprintf(stderr, "updpkg: cannot remove %s, which belongs to an earlier package\n",
                   path.c_str());
      return kExitFailed;
    }
    std::fprintf(stderr, "updpkg: note: removed %s, which belonged to an earlier package\n",
                 path.c_str());
  }
  return kExitOk;
}

// Records that only carry a new time are cheap but touch files; say which, and how to
// leave them out.
void NoteTimeOnlyRecords(const BuildReport& report) {
  std::string names;
  int count = 0;
  // Fixed records come first, then extended ones, so the names follow the order PrintRecords lists
  // them in.
  for (const auto* records : {&report.records, &report.extended}) {
    for (const BuiltRecord& record : *records) {
      if (record.timeOnly) {
        // The separator is left out only before the first name, giving "a, b, c".
        names += (count++ == 0 ? "" : ", ") + record.target;
      }
    }
  }
  if (count > 0) {
    std::fprintf(stderr,
                 "updpkg: note: %d %s only set a new time, their bytes are the same: %s "
                 "(--skip-time-only leaves such files out)\n",
                 count, count == 1 ? "record" : "records", names.c_str());
  }
}

// The table's line of the summary; without one, a table left beside the package by an
// earlier build goes, since upd would take it up and refuse the new package.
int ReportChecksums(const BuildOptions& options) {
  // The same path RunBuildCommand gave options.sumsOutput when the table was asked for, and the
  // place a stale table is removed from when it was not.
  const std::string path = ChecksumPathBeside(options.output);
  if (options.sums) {
    std::printf("%s: checksum table\n", path.c_str());
    return kExitOk;
  }
  return RemoveStale(path);
}

// An extended package left beside the package by an earlier build goes too: upd would
// take it up with the new package.
int ReportExtended(const BuildOptions& options, const BuildReport& report) {
  // RunBuildCommand set this to PACKAGE.ext.
  const std::string& path = options.extendedOutput;
  // With no extended records, a PACKAGE.ext on disk can only come from an earlier build. It is
  // removed, and the command fails if it stays.
  if (report.extended.empty()) {
    return RemoveStale(path);
  }
  std::printf("%s: %d extended %s, %lld bytes\n", path.c_str(),
              static_cast<int>(report.extended.size()),
              RecordWord(static_cast<long long>(report.extended.size())),
              static_cast<long long>(report.extendedSize));
  // The sizes listed are each record's own: say what sharing streams took off them.
  if (report.blocks > 0) {
    std::printf("  %d of them share the streams of %d %s: %lld bytes less than each alone\n",
                static_cast<int>(report.joinedRecords), static_cast<int>(report.blocks),
                report.blocks == 1 ? "block" : "blocks",
                static_cast<long long>(report.blockSaving));
  }
  return kExitOk;
}

// Rebuild breaks out to "file", and the return after the switch also covers a value outside the
// listed enumerators.
const char* KindWord(const BuiltRecord& record) {
  switch (record.kind) {
    case ExtendedKind::MakeFolder:
      return "folder";
    case ExtendedKind::RetireFile:
      return "retire";
    case ExtendedKind::RemoveFolder:
      return "drop";
    case ExtendedKind::Rebuild:
      break;
  }
  return "file";
}

// One line per record: where it went, its size, what the positional record would have
// been, and why.
void PrintRecords(const BuildReport& report) {
  for (const auto* records : {&report.records, &report.extended}) {
    for (const BuiltRecord& record : *records) {
      // For a retired file the source, the name being removed, is shown instead of the target.
      std::string names =
          TerminalName(record.kind == ExtendedKind::RetireFile ? record.source : record.target);
      // A rebuild from another name is shown as "new < old"; a rebuild in place shows one name.
      if (record.kind == ExtendedKind::Rebuild && !record.source.empty() &&
          record.source != record.target) {
        names += " < " + TerminalName(record.source);
      }
      std::string positional;
      // The positional size is shown only for extended records that have one, for comparison with
      // the size they took.
      if (record.extended && record.positionalSize > 0) {
        positional = ", positional " + std::to_string(record.positionalSize);
      }
      // Columns are the package, the kind, the size in bytes and the names, then the reason with
      // any positional size in parentheses.
      std::printf("  %-8s %-6s %12lld  %s (%s%s)\n", record.extended ? "extended" : "fixed",
                  KindWord(record), static_cast<long long>(record.size), names.c_str(),
                  record.reason.c_str(), positional.c_str());
    }
  }
}

}  // namespace

void PrintBuildRecords(const BuildReport& report) {
  PrintRecords(report);
}

// Only fixed records are looked at here; time-only records of both packages are noted afterwards.
void PrintBuildNotes(const BuildReport& report) {
  for (const BuiltRecord& record : report.records) {
    // Say plainly when the positional delta gains little.
    if (!record.source.empty() && record.newSize >= 4096 &&
        record.stats.literalBytes * 2 > record.newSize) {
      // Printed for a fixed record with a source, a new size of at least 4096 bytes and more than
      // half of it literal. For 5000 new bytes, 3000 literal qualify, while 2500 do not.
      std::fprintf(stderr,
                   "updpkg: note: %s: %lld of %lld bytes are literal; a positional delta gains "
                   "little where data moved\n",
                   TerminalName(record.target).c_str(),
                   static_cast<long long>(record.stats.literalBytes),
                   static_cast<long long>(record.newSize));
    }
  }
  NoteTimeOnlyRecords(report);
}

int RunBuildCommand(const Arguments& arguments) {
  if (ShowHelp(arguments, kBuildHelp)) {
    return kExitOk;
  }
  BuildOptions options;
  Arguments rest;
  // -o is taken first, and what remains goes to ParseBuildArguments. Any result of either step
  // other than kArgumentsTaken is returned as the exit status.
  int parsed = TakeFileOptions(arguments, "build", &options.output, nullptr, &rest);
  if (parsed == kArgumentsTaken) {
    parsed = ParseBuildArguments(rest, "build", &options);
  }
  if (parsed != kArgumentsTaken) {
    return parsed;
  }
  // -o has no default.
  if (options.output.empty()) {
    return UsageError("build needs -o PACKAGE", "build");
  }

  // With --no-sums, sumsOutput stays empty, and ReportChecksums later removes a stale table at the
  // path beside the package.
  if (options.sums) {
    options.sumsOutput = ChecksumPathBeside(options.output);
  }
  // PACKAGE.ext, where upd looks for the extended package of PACKAGE.
  options.extendedOutput = options.output + ".ext";
  // OnStart overwrites these values; they keep Finish quiet if BuildPackage never calls it.
  ProgressDisplay display{false, false, 0, -1};
  const BuildProgress progress{&ProgressDisplay::OnStart, &ProgressDisplay::OnProgress, &display};
  // BuildPackage gets both callbacks with &display as their context, so display must outlive the
  // call.
  const BuildReport report = BuildPackage(options, progress);
  display.Finish();
  // Warnings are printed even when the build is refused.
  for (const std::string& warning : report.warnings) {
    std::fprintf(stderr, "updpkg: warning: %s\n", warning.c_str());
  }
  // On a refusal the run returns before ReportExtended and ReportChecksums, so PACKAGE.ext and
  // PACKAGE.sum on disk are left as they are.
  if (!report.ok) {
    std::fprintf(stderr, "updpkg: build refused, no package written: %s\n", report.error.c_str());
    return kExitFailed;
  }
  PrintBuildRecords(report);
  PrintBuildNotes(report);
  std::printf("%s: %d %s, %lld bytes (block %d)\n", options.output.c_str(),
              static_cast<int>(report.records.size()),
              report.records.size() == 1 ? "record" : "records",
              static_cast<long long>(report.packageSize), options.blockSize);
  // This may remove a stale PACKAGE.ext. Its result is held back so that the checksum step still
  // runs.
  const int extended = ReportExtended(options, report);
  // The total line appears only when there is an extended package to add in.
  if (!report.extended.empty()) {
    const std::size_t records = report.records.size() + report.extended.size();
    std::printf("total: %lld bytes in %d %s\n",
                static_cast<long long>(report.packageSize + report.extendedSize),
                static_cast<int>(records), RecordWord(static_cast<long long>(records)));
  }
  const int sums = ReportChecksums(options);
  // When both steps fail, the extended package's failure is the one returned.
  return extended != kExitOk ? extended : sums;
}
