// updpkg check and verify: whether a package is well formed (with the restorer's own
// checks) and its table its own, and whether a folder can feed it.
#include <climits>
#include <cstdio>
#include <map>
#include <string>

#include "package/names.h"
#include "package/package_format.h"
#include "tools/updpkg/examine_common.h"
#include "tools/updpkg/name_encoding.h"
#include "tools/updpkg/tool_files.h"

namespace {

const char kCheckHelp[] =
    "usage: updpkg check PACKAGE|PATCH.exe\n"
    "\n"
    "Checks every record (of a patcher: of the package it carries) with the restorer's own\n"
    "validation: header and op stream inside the package and the last record ending at its\n"
    "end, op-stream lengths not negative, ops filling their stream exactly, no negative\n"
    "literal count, output between new size and new size + 100, no copy at or past source\n"
    "size + 100000. Each problem is given with its record and its offset in the package.\n"
    "Then the names the restorer refuses before it touches a file: names that leave the\n"
    "product folder, and names Windows cannot hold (a device name such as AUX.txt, one of\n"
    "< > : \" | ? * or a control character, a trailing dot or blank). Then whether\n"
    "PACKAGE.sum, the checksum table, belongs to the package (a package cut short or a\n"
    "table of another package is reported: upd refuses to start with them).\n"
    "\n"
    "exit status: 0 well formed, 1 malformed, a name the restorer refuses, a table that\n"
    "does not belong or no package in the program, 2 usage error, 3 the file cannot be\n"
    "read\n";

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

enum class SourceCheck { Match, Missing, SizeDiffers, TimeDiffers };

// The restorer's source check, on the host's file: status, then size, then time, as
// signed 32-bit numbers as the restorer has them.
SourceCheck CheckSourceOnHost(const std::string& path, std::int32_t size, std::int32_t time,
                              std::int32_t* actualTime) {
  FoundFile status;
  if (!StatHostFile(path, &status)) {
    return SourceCheck::Missing;
  }
  *actualTime = status.modifiedTime < 0 || status.modifiedTime > INT32_MAX
                    ? -1
                    : static_cast<std::int32_t>(status.modifiedTime);
  if (status.size != size) {
    return SourceCheck::SizeDiffers;
  }
  return TimesMatch(time, *actualTime) ? SourceCheck::Match : SourceCheck::TimeDiffers;
}

}  // namespace

int RunCheckCommand(const Arguments& arguments) {
  SurveyedPackage package;
  const int status = ReadOnePackage(arguments, "check", kCheckHelp, nullptr, &package);
  if (status != kArgumentsTaken) {
    return status;
  }
  const PackageSurvey& survey = package.survey;
  PrintProblems(stdout, survey);
  // Names are the restorer's next refusal, made before it touches a file.
  int refusedNames = 0;
  const auto size = static_cast<std::int32_t>(package.bytes.size());
  for (std::size_t i = 0; i < survey.offsets.size(); ++i) {
    RecordHeader header;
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
  if (refusedNames > 0) {
    std::printf("%s: %d records have names the restorer refuses\n", package.path.c_str(),
                refusedNames);
  }
  return survey.problems.empty() && refusedNames == 0 && sumsFit ? kExitOk : kExitProblems;
}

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
  if (!StatHostFile(folder, &folderStatus)) {
    std::fprintf(stderr, "updpkg: cannot find folder %s\n", folder.c_str());
    return kExitFailed;
  }
  const PackageSums sums = SumsOf(path, input, package);
  if (sums.present && !sums.bound) {
    PrintChecksumCheck(sums);
    return kExitProblems;
  }
  RecordTable table;
  const auto size = static_cast<std::int32_t>(package.size());
  ScanPackage(package.data(), size, &table);
  // What the earlier records of the run will have done to each name by the time a record
  // looks for its source: written it (with the record's size and time) or consumed it.
  struct Effect {
    bool written;
    std::int32_t record;
    std::int32_t size;
    std::int32_t time;
  };
  std::map<std::string, Effect> effects;
  int failed = 0;
  for (std::int32_t row = 0; row < table.count; ++row) {
    RecordHeader h;
    ReadRecordHeader(package.data(), size, table.offsets[row], &h);
    const std::string target = TerminalName(h.targetName);
    const std::string source = TerminalName(h.sourceName);
    std::printf("record %d: %s: ", static_cast<int>(row), target.c_str());
    bool ok = true;
    const std::string refusal = NameRefusal(h);
    if (!refusal.empty()) {
      std::printf("%s; the restorer refuses it\n", refusal.c_str());
      ok = false;
    } else if (!HasSource(h)) {
      std::printf("no source (made from literal data)\n");
    } else {
      const auto effect = effects.find(h.sourceName);
      if (effect != effects.end() && !effect->second.written) {
        std::printf("source %s is consumed by record %d first\n", source.c_str(),
                    static_cast<int>(effect->second.record));
        ok = false;
      } else if (effect != effects.end()) {
        const Effect& e = effect->second;
        ok = e.size == h.sourceSize && TimesMatch(h.sourceTime, e.time) &&
             (!sums.bound || sums.table.targetCrc[e.record] == sums.table.sourceCrc[row]);
        std::printf("source %s is written by record %d first: %s\n", source.c_str(),
                    static_cast<int>(e.record),
                    ok ? "passes" : "its size, time or contents will not match");
      } else {
        std::int32_t actualTime = 0;
        const std::string sourcePath = JoinHostPath(folder, h.sourceName);
        switch (CheckSourceOnHost(sourcePath, h.sourceSize, h.sourceTime, &actualTime)) {
          case SourceCheck::Match:
            ok = PrintSourceContents(sums, row, sourcePath, source.c_str(), h.sourceSize);
            break;
          case SourceCheck::Missing:
            std::printf("source %s is missing\n", source.c_str());
            ok = false;
            break;
          case SourceCheck::SizeDiffers: {
            FoundFile status;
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
    if (HasSource(h) && std::string(h.sourceName) != h.targetName) {
      effects[h.sourceName] = {false, row, 0, 0};
    }
    effects[h.targetName] = {true, row, h.newSize, h.newTime};
  }
  if (survey.records > kMaxRecords) {
    std::printf("note: records %d to %d are never restored (only the first %d are used)\n",
                static_cast<int>(kMaxRecords), static_cast<int>(survey.records - 1),
                static_cast<int>(kMaxRecords));
  }
  if (failed > 0) {
    std::printf("%d of %d records would fail their source check in %s\n", failed,
                static_cast<int>(table.count), folder.c_str());
    return kExitProblems;
  }
  std::printf("every source passes in %s (%d records)\n", folder.c_str(),
              static_cast<int>(table.count));
  return kExitOk;
}
