// What embed and make hand to the writing of a patcher: the stub's copy gets the package
// and, beside it, the checksum table, the extended package, the title and the caption, each
// checked first (nothing is written when one is refused).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/updpkg/title_option.h"

struct EmbedRequest {
  std::string output;
  std::string stub;  // empty: the upd.exe beside the tool
  PatcherTitle title;
  PatcherTitle caption;  // the whole caption, in place of "<title>日本語化"
  // The patcher takes a patch back off: it carries the mark that its caption and its last
  // box say so.
  bool undo = false;
  std::string sums;  // empty: PACKAGE.sum when there is one
  bool noSums = false;
  std::string extended;  // empty: PACKAGE.ext when there is one
  bool noExtended = false;
  // The patcher's manifest asks for administrator rights (requireAdministrator); without
  // it, for those of whoever starts it (asInvoker), whatever the stub asked for.
  bool admin = false;
};

// The packages a patcher carries, each with the name that messages give it.
struct PatcherContents {
  std::string packagePath;
  std::vector<std::uint8_t> package;
  std::string sumsPath;
  std::vector<std::uint8_t> sums;  // empty: no checksum table
  // Without one the patcher carries none, and a stub's resource "RCXBIN" is taken out.
  bool hasExtended = false;
  std::string extendedPath;
  std::vector<std::uint8_t> extended;
};

// Reads and checks the stub (request.stub, else the one found beside the tool), and makes
// sure that the output is neither the stub nor the package (the same file under any name:
// the temporary file would be renamed over it). `stub` comes back with its manifest at the
// execution level request.admin asks for. False with the reason.
bool PrepareStub(const EmbedRequest& request, const std::string& packagePath, std::string* stubPath,
                 std::vector<std::uint8_t>* stub, std::string* reason);

// Checks the contents (a well formed package that is not empty, a well formed extended
// package, a table bound to both) and writes request.output from `stub`, read from
// `stubPath`. Prints what it wrote, or why it refused (also into `refusal`, when given);
// returns the exit status (0, or 3).
int EmbedPatcher(const EmbedRequest& request, const std::string& stubPath,
                 const std::vector<std::uint8_t>& stub, const PatcherContents& contents,
                 std::string* refusal = nullptr);
