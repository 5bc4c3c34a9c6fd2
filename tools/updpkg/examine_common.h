// What list, check and verify share: a package read whole (of a patcher, the package it
// carries) and surveyed with the restorer's own checks, and its checksum table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "package/extended_package.h"
#include "package/package_check.h"
#include "tools/updpkg/checksum_report.h"
#include "tools/updpkg/commands.h"
#include "tools/updpkg/extended_survey.h"
#include "tools/updpkg/package_input.h"

// A time stamp as a UTC date followed by the raw number in the package.
std::string TimeText(std::int32_t time);

struct Problem {
  std::int32_t index;
  std::int64_t offset;
  RecordCheck check;
};

struct PackageSurvey {
  std::int32_t records;
  std::vector<Problem> problems;
  std::vector<std::int64_t> offsets;
};

PackageSurvey Survey(const std::vector<std::uint8_t>& package);
void PrintProblems(std::FILE* out, const PackageSurvey& survey);

struct RecordHeader;
// Why the restorer refuses a record's names before it touches a file: one that leaves the
// product folder, or one that Windows cannot hold; empty when it takes them.
std::string NameRefusal(const RecordHeader& header);
// The same for the names an extended record holds: a rebuild's target and source, the
// folder a record makes, the file a record retires.
std::string ExtendedNameRefusal(ExtendedKind kind, const RecordHeader& header);

// Whether a patcher asks for administrator rights, for people: "administrator
// (requireAdministrator)", "the user who starts it (asInvoker)", or why it cannot be told.
std::string RunsAsText(const ProgramLevel& level);
// The caption of a patcher's boxes that name the product, for people: the one it carries,
// or what the restorer makes of its title; with "の取り消し" after it for an undo patcher,
// as its boxes show it.
std::string CaptionText(const PackageInput& input);
// Whether a patcher takes a patch back off (it carries the undo's mark), for people.
std::string UndoText(const PackageInput& input);
// The level as the manifest writes it, with a byte that is no printable ASCII as \xNN; empty
// without one.
std::string ShownLevel(const ProgramLevel& level);

// The checksum table of the package read: the one a patcher carries, else PACKAGE.sum;
// bound to the package and to the extended package beside it.
PackageSums SumsOf(const std::string& path, const PackageInput& input,
                   const std::vector<std::uint8_t>& package);

struct SurveyedPackage {
  std::string path;
  std::vector<std::uint8_t> bytes;
  PackageSurvey survey;
  PackageInput input;  // what was read; its package moved into `bytes`
  ExtendedSurvey extended;
};

// The extended package that came with the package (or that there is none).
ExtendedSurvey SurveyExtendedInput(const PackageInput& input);

// The start of list and check: the one PACKAGE argument (and --json where `json` is
// given), read whole and surveyed. kArgumentsTaken to go on, else the exit status.
int ReadOnePackage(const Arguments& arguments, const char* command, const char* help, bool* json,
                   SurveyedPackage* package);
