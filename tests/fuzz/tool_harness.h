// What the fuzz targets that run the package tool's commands share: a folder of their own
// for the files the commands read and write, and the commands' reports kept off the
// fuzzer's output.
#pragma once

#include <string>

#include "tools/updpkg/commands.h"
#include "tools/updpkg/package_input.h"

// Makes a new folder under TMPDIR (or /tmp) and sends standard output to /dev/null;
// ends the process when it cannot. Returns the folder's path.
std::string StartToolHarness();

// Runs one command with its standard error reports sent nowhere. The sanitizers write to
// the descriptor itself and are not affected.
int Quietly(int (*command)(const Arguments&), const Arguments& arguments);

// What list and check must answer for what a file held (a package with the extended
// package beside it, or a patcher with what it carries): 0 when the restorer's own
// validation takes the package and the extended package and the table binds to both,
// else 1; check also refuses a record whose names the restorer refuses.
int ExpectedListStatus(const PackageInput& input);
int ExpectedCheckStatus(const PackageInput& input);
