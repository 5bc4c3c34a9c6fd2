// A patcher is recognised by its headers, not by its name: a package is what the tool
// was given, whatever the file is called, and a package's first bytes are a file name
// that may well begin with "MZ".
#include "tools/updpkg/package_input.h"

#include <cstdio>
#include <utility>

#include "package/package_resource_names.h"
#include "tools/builder/tool_files.h"
#include "tools/pe/pe_image.h"
#include "tools/pe/pe_resources.h"
#include "tools/updpkg/commands.h"

namespace {

const PeResourceEntry* FindCarried(const std::vector<PeResourceEntry>& entries, const char* type) {
  for (const PeResourceEntry& entry : entries) {
    if (PeResourceMatches(entry, type, kPatcherResourceName, kPatcherResourceLanguage)) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

bool TakePackageInput(std::vector<std::uint8_t> bytes, PackageInput* input, std::string* problem) {
  PeImage image;
  const PeStatus parsed = ParsePeImage(bytes.data(), bytes.size(), &image);
  if (parsed.error == PeError::kNotPe) {
    input->package = std::move(bytes);
    return true;
  }
  input->fromPatcher = true;
  if (!parsed.ok()) {
    *problem = "it has the headers of a Windows program, but " + parsed.reason;
    return false;
  }
  std::vector<PeResourceEntry> entries;
  const PeStatus listed = ListPeResources(image, &entries);
  const PeResourceEntry* package =
      listed.ok() ? FindCarried(entries, kPackageResourceType) : nullptr;
  if (package == nullptr) {
    *problem = std::string("it is a Windows program without a package (no resource \"") +
               kPackageResourceType + "\" \"" + kPatcherResourceName + "\" of language " +
               std::to_string(kPatcherResourceLanguage) + ")";
    return false;
  }
  input->package.assign(package->data, package->data + package->size);
  input->level = ReadProgramLevel(entries);
  if (const PeResourceEntry* title = FindCarried(entries, kTitleResourceType)) {
    input->hasTitle = true;
    input->title.assign(reinterpret_cast<const char*>(title->data), title->size);
  }
  if (const PeResourceEntry* caption = FindCarried(entries, kCaptionResourceType)) {
    input->hasCaption = true;
    input->caption.assign(reinterpret_cast<const char*>(caption->data), caption->size);
  }
  if (const PeResourceEntry* mark = FindCarried(entries, kUndoResourceType)) {
    input->undo = mark->size > 0;
  }
  if (const PeResourceEntry* sums = FindCarried(entries, kChecksumResourceType)) {
    input->hasSums = true;
    input->sums.assign(sums->data, sums->data + sums->size);
  }
  if (const PeResourceEntry* extended = FindCarried(entries, kExtendedResourceType)) {
    input->hasExtended = true;
    input->extended.assign(extended->data, extended->data + extended->size);
  }
  return true;
}

std::string ExtendedPathBeside(const std::string& packagePath) {
  return packagePath + ".ext";
}

bool ReadPackageInput(const std::string& path, const char* command, PackageInput* input,
                      int* status) {
  // A folder given for the package (the product's, or the one that holds the package) is
  // told as such on both platforms, with what the command takes instead.
  if (IsHostFolder(path)) {
    std::fprintf(stderr, "updpkg: %s is a folder; %s takes %s\n", path.c_str(), command,
                 std::string(command) == "extract"
                     ? "a patcher (PATCH.exe)"
                     : "a package file (PACKAGE, built by 'updpkg build') or a patcher "
                       "(PATCH.exe)");
    *status = kExitFailed;
    return false;
  }
  std::vector<std::uint8_t> bytes;
  std::string error;
  // Sizes and offsets in a package are signed 32-bit; no patcher comes near that either.
  if (!ReadHostFileWhole(path, INT32_MAX, &bytes, &error)) {
    std::fprintf(stderr, "updpkg: %s\n", error.c_str());
    *status = kExitFailed;
    return false;
  }
  std::string problem;
  if (!TakePackageInput(std::move(bytes), input, &problem)) {
    std::fprintf(stderr, "updpkg: %s: %s\n", path.c_str(), problem.c_str());
    *status = kExitProblems;
    return false;
  }
  if (input->fromPatcher) {
    input->extendedPlace = path + " (resource " + kExtendedResourceType + ")";
    return true;
  }
  // A package file's extended package lies beside it; one that is there but cannot be
  // read is an error, never taken for none: the restorer would run its records.
  input->extendedPlace = ExtendedPathBeside(path);
  FoundFile beside;
  if (!StatHostFile(input->extendedPlace, &beside)) {
    return true;
  }
  if (!ReadHostFileWhole(input->extendedPlace, INT32_MAX, &input->extended, &error)) {
    std::fprintf(stderr, "updpkg: %s\n", error.c_str());
    *status = kExitFailed;
    return false;
  }
  input->hasExtended = true;
  return true;
}
