// updpkg extract: the package a patcher carries, back in a file of its own, so that it
// can be listed, checked, rebuilt into another patcher or restored by the console upd.
#include <cstdio>

#include "tools/builder/tool_files.h"
#include "tools/updpkg/commands.h"
#include "tools/updpkg/package_input.h"

namespace {

const char kExtractHelp[] =
    "usage: updpkg extract PATCH.exe -o PACKAGE\n"
    "\n"
    "Writes the package that PATCH.exe carries (its resource \"RCBIN\" \"Quillfj\",\n"
    "language 1041) to PACKAGE, byte for byte, its checksum table (resource \"RCSUM\"),\n"
    "when it carries one, to PACKAGE.sum, and its extended package (resource\n"
    "\"RCXBIN\"), when it carries one, to PACKAGE.ext, where the console upd looks for\n"
    "them. A PACKAGE.sum or PACKAGE.ext left from an earlier package that the patcher\n"
    "does not carry is removed: beside the new package it would be read as its own.\n"
    "\n"
    "options:\n"
    "  -o, --output PACKAGE  the package to write (written under a temporary name and\n"
    "                        renamed; never over PATCH.exe)\n"
    "\n"
    "exit status: 0 written, 1 PATCH.exe is no patcher (not a Windows program, or one\n"
    "without a package), 2 usage error, 3 a file could not be read or written\n"
    "(nothing written)\n";

int Refuse(const std::string& reason) {
  std::fprintf(stderr, "updpkg: refused, nothing written: %s\n", reason.c_str());
  return kExitFailed;
}

// Whether `output` is the file `input` (under any name): the rename would replace it.
bool IsSameFile(const std::string& input, const std::string& output) {
  FoundFile inputStatus;
  FoundFile outputStatus;
  return StatHostFile(input, &inputStatus) && StatHostFile(output, &outputStatus) &&
         SameFile(inputStatus.identity, outputStatus.identity);
}

}  // namespace

int RunExtractCommand(const Arguments& arguments) {
  if (ShowHelp(arguments, kExtractHelp)) {
    return kExitOk;
  }
  std::string output;
  Arguments rest;
  Arguments names;
  int parsed = TakeFileOptions(arguments, "extract", &output, nullptr, &rest);
  if (parsed == kArgumentsTaken) {
    parsed = TakeNames(rest, "extract", 1, "one PATCH.exe", &names);
  }
  if (parsed != kArgumentsTaken) {
    return parsed;
  }
  if (output.empty()) {
    return UsageError("extract needs -o PACKAGE", "extract");
  }
  const std::string& patcher = names[0];
  PackageInput input;
  int status = kExitOk;
  if (!ReadPackageInput(patcher, "extract", &input, &status)) {
    return status;
  }
  if (!input.fromPatcher) {
    std::fprintf(stderr,
                 "updpkg: %s is not a Windows program: a package file already (see 'updpkg "
                 "list')\n",
                 patcher.c_str());
    return kExitProblems;
  }
  // The files beside the package, each written when the patcher carries it.
  struct Beside {
    std::string path;
    bool carried;
    const std::vector<std::uint8_t>* bytes;
    const char* what;
    OutputFile file;
  };
  Beside beside[2] = {
      {output + ".sum", input.hasSums, &input.sums, "checksum table", {}},
      {ExtendedPathBeside(output), input.hasExtended, &input.extended, "extended package", {}}};
  for (const std::string& path : {output, beside[0].path, beside[1].path}) {
    if (IsSameFile(patcher, path)) {
      return Refuse("the output " + path + " is " + patcher + " itself");
    }
  }
  // Every file is written in full before any is put in place, so that a failure leaves
  // no package beside a table or an extended package of another one.
  std::string error;
  OutputFile packageFile;
  if (!WriteTemporaryOutput(output, input.package.data(), input.package.size(), &packageFile,
                            &error)) {
    return Refuse(error);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    Beside& b = beside[i];
    if (b.carried &&
        !WriteTemporaryOutput(b.path, b.bytes->data(), b.bytes->size(), &b.file, &error)) {
      DiscardOutput(&packageFile);
      for (std::size_t j = 0; j < i; ++j) {
        if (beside[j].carried) {
          DiscardOutput(&beside[j].file);
        }
      }
      return Refuse(error);
    }
  }
  if (!PlaceOutput(&packageFile, &error)) {
    for (Beside& b : beside) {
      if (b.carried) {
        DiscardOutput(&b.file);
      }
    }
    return Refuse(error);
  }
  int placed = kExitOk;
  std::string said;
  for (Beside& b : beside) {
    FoundFile stale;
    if (b.carried) {
      if (!PlaceOutput(&b.file, &error)) {
        std::fprintf(stderr, "updpkg: %s written, but not its %s: %s\n", output.c_str(), b.what,
                     error.c_str());
        placed = kExitFailed;
        continue;
      }
      said += std::string(", ") + b.what + " in " + b.path;
    } else if (StatHostFile(b.path, &stale)) {
      // Of another package: upd --package would take it for this one's.
      DeleteHostFile(b.path);
      if (StatHostFile(b.path, &stale)) {
        std::fprintf(stderr,
                     "updpkg: %s written, but %s, which the patcher does not carry, "
                     "cannot be removed\n",
                     output.c_str(), b.path.c_str());
        placed = kExitFailed;
        continue;
      }
      std::fprintf(stderr,
                   "updpkg: removed %s, left from another package (the patcher carries "
                   "no %s)\n",
                   b.path.c_str(), b.what);
    }
  }
  if (placed != kExitOk) {
    return placed;
  }
  std::printf("%s: %lld bytes%s\n", output.c_str(), static_cast<long long>(input.package.size()),
              said.c_str());
  return kExitOk;
}
