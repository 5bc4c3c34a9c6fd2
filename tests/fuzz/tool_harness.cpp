/*
 * Prepares the process for fuzz targets that run the package tool's commands, and works out the
 * exit status those commands must give for the same input. StartToolHarness must run first: it
 * makes the private folder, opens the null stream that Quietly later swaps in for stderr, and
 * sends stdout to /dev/null. ExpectedListStatus passes input only if the package has no malformed
 * record, any extended package checks clean, and any carried table binds. ExpectedCheckStatus adds
 * a name check on each readable record of both packages.
 */
#include "tests/fuzz/tool_harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "package/extended_package.h"
#include "package/package_check.h"
#include "tools/updpkg/checksum_report.h"
#include "tools/updpkg/examine_common.h"

namespace {

// Stays null until StartToolHarness opens it; Quietly depends on that call having been made.
std::FILE* nowhere = nullptr;

}  // namespace

std::string StartToolHarness() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/upd-fuzz-XXXXXX";
  // mkdtemp overwrites the XXXXXX in place, so pattern becomes the path of the created folder that
  // is returned.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  nowhere = std::fopen("/dev/null", "w");
  // The fopen'd stream is kept for stderr swaps, while stdout itself is reopened onto /dev/null
  // for the whole process.
  if (nowhere == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::exit(1);
  }
  return pattern;
}

int Quietly(int (*command)(const Arguments&), const Arguments& arguments) {
  std::FILE* saved = stderr;
  // Only the stdio stream object is swapped, so the command's stderr reports go nowhere while file
  // descriptor 2 stays as it was.
  stderr = nowhere;
  const int status = command(arguments);
  stderr = saved;
  return status;
}

int ExpectedListStatus(const PackageInput& input) {
  std::int32_t records = 0;
  // Only a malformed count of zero passes; the record count is filled in but not used for the
  // status.
  const std::int32_t malformed =
      CheckPackage(input.package.data(), static_cast<std::int32_t>(input.package.size()),
                   {nullptr, nullptr}, &records);
  std::int32_t bad = 0;
  const bool extendedFine =
      !input.hasExtended ||
      CheckExtendedPackage(input.extended.data(), static_cast<std::int32_t>(input.extended.size()),
                           &bad) == ExtendedProblem::None;
  // A table a patcher carries must be the package's own, or list and check say so.
  ChecksumTable table;
  std::string problem;
  // A missing table or extended package counts as passed; the extended package is handed to the
  // binding only when the input has one.
  const bool tableFits =
      !input.hasSums ||
      SumsBindPackages(input.sums, input.package, input.hasExtended ? &input.extended : nullptr,
                       &table, &problem);
  return malformed == 0 && extendedFine && tableFits ? kExitOk : kExitProblems;
}

int ExpectedCheckStatus(const PackageInput& input) {
  // Check never passes input that list refuses, so the name checks below run only on input that
  // list accepts.
  if (ExpectedListStatus(input) != kExitOk) {
    return kExitProblems;
  }
  const PackageSurvey survey = Survey(input.package);
  const auto size = static_cast<std::int32_t>(input.package.size());
  for (const std::int64_t offset : survey.offsets) {
    RecordHeader header;
    // A header that cannot be read is skipped here; only a readable record whose names are refused
    // fails.
    if (ReadRecordHeader(input.package.data(), size, static_cast<std::int32_t>(offset), &header) &&
        !NameRefusal(header).empty()) {
      return kExitProblems;
    }
  }
  ExtendedTable table;
  ScanExtendedPackage(input.extended.data(), static_cast<std::int32_t>(input.extended.size()),
                      &table);
  for (const std::int32_t offset : table.offsets) {
    ExtendedRecord record;
    ReadExtendedRecord(input.extended.data(), static_cast<std::int32_t>(input.extended.size()),
                       offset, &record);
    if (!ExtendedNameRefusal(record.kind, record.header).empty()) {
      return kExitProblems;
    }
  }
  return kExitOk;
}
