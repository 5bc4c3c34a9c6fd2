// What list, check, verify and extract read: a package file, or a patcher (a restorer
// program) that carries one in its resources, with what it carries beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pe/pe_manifest.h"

struct PackageInput {
  std::vector<std::uint8_t> package;
  bool fromPatcher = false;
  // A patcher's manifest: whether it asks for administrator rights.
  ProgramLevel level;
  bool hasTitle = false;
  std::string title;  // code page 932 bytes, as the resource holds them
  bool hasCaption = false;
  std::string caption;  // the whole caption, code page 932 bytes, as the resource holds it
  bool undo = false;    // the patcher carries the mark of an undo
  bool hasSums = false;
  std::vector<std::uint8_t> sums;  // the checksum table resource, as it is
  // The extended package: the resource "RCXBIN" of a patcher, or PACKAGE.ext beside a
  // package file. `extendedPlace` names where it was found, for messages.
  bool hasExtended = false;
  std::vector<std::uint8_t> extended;
  std::string extendedPlace;
};

// PACKAGE.ext: where the extended package of the package file PACKAGE lies.
std::string ExtendedPathBeside(const std::string& packagePath);

// Reads `path` whole for `command` (list, check, verify, extract). A file with the headers
// of a Windows program is taken as a patcher and its package resource is the package; any
// other file is the package itself, and PACKAGE.ext beside it, when there is one, its
// extended package. False with the message printed and *status the exit status: 3 when a
// file cannot be read (a folder is named as such, with what the command takes), 1 when it
// is a Windows program that holds no package or whose headers are broken.
bool ReadPackageInput(const std::string& path, const char* command, PackageInput* input,
                      int* status);

// The package from the bytes of a file (the part of ReadPackageInput after the reading;
// nothing beside the file is read): false with `problem` set when they are a program
// without a package.
bool TakePackageInput(std::vector<std::uint8_t> bytes, PackageInput* input, std::string* problem);
