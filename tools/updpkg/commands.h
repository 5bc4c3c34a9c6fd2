// The commands of updpkg. Each takes the arguments after its own name and returns the
// process's exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/builder/package_build.h"

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;  // check or verify found problems; a malformed package
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;  // build refused, or a file could not be read or written

using Arguments = std::vector<std::string>;

int RunBuildCommand(const Arguments& arguments);
int RunListCommand(const Arguments& arguments);
int RunCheckCommand(const Arguments& arguments);
int RunVerifyCommand(const Arguments& arguments);
int RunEmbedCommand(const Arguments& arguments);
int RunMakeCommand(const Arguments& arguments);
int RunExtractCommand(const Arguments& arguments);

// "record" or "records", as a count of them reads: 1 record, 2 records, 0 records.
inline const char* RecordWord(long long count) {
  return count == 1 ? "record" : "records";
}

// The records of a package and of its extended package as a count reads: "3 records",
// "10 extended records", "13 records (3 fixed, 10 extended)". "0 and 10 extended
// records" told an author of ten records that there were none.
inline std::string RecordCountText(long long fixed, long long extended) {
  if (extended == 0) {
    return std::to_string(fixed) + " " + RecordWord(fixed);
  }
  if (fixed == 0) {
    return std::to_string(extended) + " extended " + RecordWord(extended);
  }
  return std::to_string(fixed + extended) + " records (" + std::to_string(fixed) + " fixed, " +
         std::to_string(extended) + " extended)";
}

// One line per record of a build: which package it went into, its kind, its size, its
// names, and why it went there. build and make both list them, so that the author of a
// patcher sees what went into it as the author of a package does.
void PrintBuildRecords(const BuildReport& report);
// The notes of a build worth telling its author (a record that gains little, files whose
// time alone changed), on standard error; build and make both print them.
void PrintBuildNotes(const BuildReport& report);

// Shared by the commands that read a package.
bool LoadPackage(const std::string& path, std::vector<std::uint8_t>* package);

// Argument handling (command_arguments.cpp). The parsers print their usage error and
// return its exit status, or kArgumentsTaken when the command can go on.
constexpr int kArgumentsTaken = -1;
bool IsHelp(const std::string& argument);
// Prints `help` to standard output when one of the arguments asks for it.
bool ShowHelp(const Arguments& arguments, const char* help);
int UsageError(const std::string& message, const char* command);
// Takes -o/--output FILE, and --stub FILE when `stub` is given, out of the arguments; the
// others are left in `rest` in their order.
int TakeFileOptions(const Arguments& arguments, const char* command, std::string* output,
                    std::string* stub, Arguments* rest);
// The names left after a command's options: exactly `count` of them, or a usage error
// "COMMAND needs WHAT". An option still among them is one the command does not know.
int TakeNames(const Arguments& rest, const char* command, std::size_t count, const char* what,
              Arguments* names);
// OLD_DIR NEW_DIR [--block 8|1] [--map OLD=NEW]... [--skip-time-only]: what build and make
// both take.
int ParseBuildArguments(const Arguments& arguments, const char* command, BuildOptions* options);
