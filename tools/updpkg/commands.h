// The commands of updpkg. Each takes the arguments after its own name and returns the
// process's exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Shared by the commands that read a package.
bool LoadPackage(const std::string& path, std::vector<std::uint8_t>* package);
bool IsHelp(const std::string& argument);
int UsageError(const std::string& message, const char* command);
