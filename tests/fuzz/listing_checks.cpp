// What the package tool's list and check compute from the bytes they read, without the
// files and the printing around it: the survey of the package's records and the survey
// of the extended package, which must agree with the restorer's own checks.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "package/extended_package.h"
#include "package/package_check.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tools/updpkg/examine_common.h"
#include "tools/updpkg/extended_survey.h"
#include "tools/updpkg/package_input.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the package survey against the restorer's CheckPackage: both must count the same records,
// the survey may report problems only in a package that CheckPackage refuses, and its offsets and
// problems must line up with one another.
std::string CheckPackageSurvey(const Bytes& package) {
  const PackageSurvey survey = Survey(package);
  const auto size = static_cast<std::int32_t>(package.size());
  std::int32_t records = 0;
  const std::int32_t malformed = CheckPackage(package.data(), size, {nullptr, nullptr}, &records);
  if (survey.records != records) {
    return "the survey counts other records than the package check";
  }
  if (!survey.problems.empty() && malformed == 0) {
    return "the survey found a problem in a package the restorer takes";
  }
  // Offsets must rise strictly from -1 and stay below the size, so the first record may sit at 0
  // but no two records share an offset.
  std::int64_t previous = -1;
  for (const std::int64_t offset : survey.offsets) {
    if (offset <= previous || offset >= size) {
      return "the survey lists a record out of order or outside the package";
    }
    previous = offset;
  }
  // A single cursor walks the problems alongside the offsets, so problems must come in offset
  // order and match listed offsets one for one.
  std::size_t next = 0;
  for (const std::int64_t offset : survey.offsets) {
    const bool flagged = next < survey.problems.size() && survey.problems[next].offset == offset;
    next += flagged ? 1 : 0;
    RecordHeader header;
    const bool read =
        ReadRecordHeader(package.data(), size, static_cast<std::int32_t>(offset), &header);
    if (!flagged && !read) {
      return "a record the survey passed has a header that does not read";
    }
    if (read) {
      // Its result is not used; the call only runs over every header that reads.
      NameRefusal(header);
    }
  }
  // A leftover problem either names an offset that no record has or comes out of order.
  if (next != survey.problems.size()) {
    return "the survey reports a problem of a record it does not list";
  }
  return "";
}

// Checks the survey of the extended package against CheckExtendedPackage: they must agree on
// well-formedness, on the first problem and on the failing record's index.
std::string CheckExtendedSurvey(const Bytes& extended) {
  const ExtendedSurvey survey = SurveyExtended(true, "PACKAGE.ext", extended);
  const auto size = static_cast<std::int32_t>(extended.size());
  std::int32_t bad = 0;
  const ExtendedProblem checked = CheckExtendedPackage(extended.data(), size, &bad);
  if (ExtendedWellFormed(survey) != (checked == ExtendedProblem::None)) {
    return "the survey and the restorer's check disagree on whether it is well formed";
  }
  if (ExtendedProblemLines(survey).size() !=
      static_cast<std::size_t>(ExtendedProblemCount(survey))) {
    return "the survey gives another number of problem lines than it counts problems";
  }
  // The restorer stops at the first problem: of the scan, else of the first record.
  const ExtendedRow* first = nullptr;
  for (const ExtendedRow& row : survey.rows) {
    if (row.problem != ExtendedProblem::None) {
      first = &row;
      break;
    }
  }
  // A scan problem must be the one the check names; otherwise, when some row fails, the check must
  // name that row's problem and set bad to its index (row index 2 failing means bad == 2); with
  // neither, nothing is required.
  if (survey.scanProblem != ExtendedProblem::None ? checked != survey.scanProblem
      : first != nullptr                          ? checked != first->problem || bad != first->index
                                                  : false) {
    return "the survey's first problem is not the one the restorer's check names";
  }
  if (survey.scanProblem == ExtendedProblem::None &&
      survey.rows.size() != static_cast<std::size_t>(survey.count)) {
    return "a clean scan lists another number of records than the head gives";
  }
  std::int32_t previous = -1;
  for (const ExtendedRow& row : survey.rows) {
    if (row.offset <= previous || row.offset + kExtendedRecordHeadSize > size) {
      return "the survey lists a record out of order or outside the package";
    }
    previous = row.offset;
    // A well formed rebuild makes exactly its new size: what list shows adds up to it.
    if (row.kind == ExtendedKind::Rebuild && row.problem == ExtendedProblem::None &&
        row.copiedBytes + row.addedBytes + row.literalBytes != row.header.newSize) {
      return "a well formed rebuild's copied, added and literal bytes do not make its size";
    }
    // Unlike the sum test above, this bound holds for every row, whatever its kind or problem.
    if (row.copiedBytes < 0 || row.addedBytes < 0 || row.literalBytes < 0 ||
        row.copiedBytes + row.addedBytes + row.literalBytes > row.header.newSize) {
      return "a rebuild's ops were counted past its new size";
    }
    ExtendedNameRefusal(row.kind, row.header);
  }
  return "";
}

}  // namespace

// Splits the input at the first "UXPK": the bytes before it go to TakePackageInput, and from it on
// they are the extended package; without the magic the whole input is the package.
std::string CheckListingBytes(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kMagic[] = {'U', 'X', 'P', 'K'};
  const std::uint8_t* end = data + size;
  const std::uint8_t* magic = std::search(data, end, std::begin(kMagic), std::end(kMagic));
  const std::size_t packageSize = static_cast<std::size_t>(magic - data);
  PackageInput input;
  std::string problem;
  if (!TakePackageInput(Bytes(data, data + packageSize), &input, &problem)) {
    return "";  // a program without a package: fuzz_pe's ground
  }
  // Input taken from a patcher keeps the extended fields TakePackageInput set; the split is used
  // only otherwise.
  if (!input.fromPatcher && magic != end) {
    input.hasExtended = true;
    input.extended.assign(magic, end);
  }
  std::string broken = CheckPackageSurvey(input.package);
  // The extended survey runs only once the package survey has passed.
  if (broken.empty() && input.hasExtended) {
    broken = CheckExtendedSurvey(input.extended);
  }
  return broken;
}
