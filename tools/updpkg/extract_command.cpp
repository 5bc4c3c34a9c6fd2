// updpkg extract: the package a patcher carries, back in a file of its own, so that it
// can be listed, checked, rebuilt into another patcher or restored by the console upd.
#include <cstdio>

#include "tools/updpkg/commands.h"
#include "tools/updpkg/package_input.h"
#include "tools/updpkg/tool_files.h"

namespace {

const char kExtractHelp[] =
    "usage: updpkg extract PATCH.exe -o PACKAGE\n"
    "\n"
    "Writes the package that PATCH.exe carries (its resource \"RCBIN\" \"Quillfj\", language\n"
    "1041) to PACKAGE, byte for byte, and its checksum table (resource \"RCSUM\"), when it\n"
    "carries one, to PACKAGE.sum, where the console upd looks for it.\n"
    "\n"
    "options:\n"
    "  -o, --output PACKAGE  the package to write (written under a temporary name and\n"
    "                        renamed; never over PATCH.exe)\n"
    "\n"
    "exit status: 0 written, 1 PATCH.exe is no patcher (not a Windows program, or one\n"
    "without a package), 2 usage error, 3 a file could not be read or written (nothing\n"
    "written)\n";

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
  if (!ReadPackageInput(patcher, &input, &status)) {
    return status;
  }
  if (!input.fromPatcher) {
    std::fprintf(stderr,
                 "updpkg: %s is not a Windows program: a package file already (see 'updpkg "
                 "list')\n",
                 patcher.c_str());
    return kExitProblems;
  }
  const std::string sumsPath = output + ".sum";
  for (const std::string& path : {output, sumsPath}) {
    if (IsSameFile(patcher, path)) {
      return Refuse("the output " + path + " is " + patcher + " itself");
    }
  }
  // Both files are written in full before either is put in place, so that a failure
  // leaves no package beside a table of another one.
  std::string error;
  OutputFile packageFile;
  if (!WriteTemporaryOutput(output, input.package.data(), input.package.size(), &packageFile,
                            &error)) {
    return Refuse(error);
  }
  OutputFile sumsFile;
  if (input.hasSums &&
      !WriteTemporaryOutput(sumsPath, input.sums.data(), input.sums.size(), &sumsFile, &error)) {
    DiscardOutput(&packageFile);
    return Refuse(error);
  }
  if (!PlaceOutput(&packageFile, &error)) {
    if (input.hasSums) {
      DiscardOutput(&sumsFile);
    }
    return Refuse(error);
  }
  if (input.hasSums && !PlaceOutput(&sumsFile, &error)) {
    std::fprintf(stderr, "updpkg: %s written, but not its checksum table: %s\n", output.c_str(),
                 error.c_str());
    return kExitFailed;
  }
  std::printf("%s: %lld bytes%s\n", output.c_str(), static_cast<long long>(input.package.size()),
              input.hasSums ? (", checksum table in " + sumsPath).c_str() : "");
  return kExitOk;
}
