// What list, check, verify and extract read: a package file, or a patcher (a restorer
// program) that carries one in its resources, with what it carries beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PackageInput {
  std::vector<std::uint8_t> package;
  bool fromPatcher = false;
  bool hasTitle = false;
  std::string title;  // code page 932 bytes, as the resource holds them
  bool hasSums = false;
  std::vector<std::uint8_t> sums;  // the checksum table resource, as it is
};

// Reads `path` whole. A file with the headers of a Windows program is taken as a patcher
// and its package resource is the package; any other file is the package itself. False
// with the message printed and *status the exit status: 3 when the file cannot be read,
// 1 when it is a Windows program that holds no package or whose headers are broken.
bool ReadPackageInput(const std::string& path, PackageInput* input, int* status);

// The package from the bytes of a file (the part of ReadPackageInput after the reading):
// false with `problem` set when they are a program without a package.
bool TakePackageInput(std::vector<std::uint8_t> bytes, PackageInput* input, std::string* problem);
