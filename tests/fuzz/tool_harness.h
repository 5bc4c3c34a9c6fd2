// What the fuzz targets that run the package tool's commands share: a folder of their own
// for the files the commands read and write, and the commands' reports kept off the
// fuzzer's output.
#pragma once

#include <string>

#include "tools/updpkg/commands.h"

// Makes a new folder under TMPDIR (or /tmp) and sends standard output to /dev/null;
// ends the process when it cannot. Returns the folder's path.
std::string StartToolHarness();

// Runs one command with its standard error reports sent nowhere. The sanitizers write to
// the descriptor itself and are not affected.
int Quietly(int (*command)(const Arguments&), const Arguments& arguments);
