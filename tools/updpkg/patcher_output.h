// Writing a patcher: a copy of the restorer program whose package resource holds a new
// package. The resource section is rebuilt by upd_pe on every platform, and the program
// is written under a temporary name beside the final path and renamed only when
// complete, so that a failure leaves no output file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A resource that the patcher carries beside its package, under the package's name and
// language: `type` with `data`, or, with `remove`, a resource of that type that the
// stub's copy must not keep.
struct CarriedResource {
  const char* type;
  bool remove;
  std::vector<std::uint8_t> data;
};

// `stub` is the restorer program's bytes (already checked to be a PE32 program holding
// the package resource), `package` the package (already checked to be well formed),
// `carried` what goes beside it (the title, the checksum table already checked to belong
// to the package), each written or taken out of the stub's copy.
bool WritePatcher(const std::vector<std::uint8_t>& stub, const std::vector<std::uint8_t>& package,
                  const std::vector<CarriedResource>& carried, const std::string& outputPath,
                  std::string* error);

// The folder of the running program, where the default stub upd.exe is looked for.
// Empty when it cannot be told.
std::string ToolDirectory();
// The folder that holds `folder` (both end with the separator), split as this platform
// spells paths. Empty at the root or when it cannot be told.
std::string ParentFolder(const std::string& folder);
// The file's own name in `path`, past its last folder, split as this platform spells
// paths: what the patcher's version block calls its original file name.
std::string PathFileName(const std::string& path);
