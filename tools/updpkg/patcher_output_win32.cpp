// Patchers on Windows: the platform's resource update functions rewrite a copy of the
// stub, the way any Windows tool would put a resource into a program.
#include <windows.h>

#include <cstdio>
#include <string>

#include "restore/paths.h"
#include "tools/pe/package_resource.h"
#include "tools/pe/pe_resources.h"
#include "tools/updpkg/patcher_output.h"
#include "tools/updpkg/tool_files.h"

namespace {

bool Fail(OutputFile* output, const std::string& message, std::string* error) {
  *error = message;
  DiscardOutput(output);
  return false;
}

// A resource name as UpdateResourceW takes it: a numbered entry's number, or the text
// of a named one (kept alive by `text`).
LPCWSTR ResourceNameW(const PeResourceName& name, std::wstring* text) {
  if (!name.named) {
    return MAKEINTRESOURCEW(name.id);
  }
  text->assign(name.text.begin(), name.text.end());
  return text->c_str();
}

// Puts back every resource of the stub but its package and its table, into an update
// that began without any: how a table is taken out, since a null update that deletes one
// resource is not honoured everywhere (wine ignores it).
bool PutBackStubResources(HANDLE update, const std::vector<std::uint8_t>& stub) {
  PeImage image;
  std::vector<PeResourceEntry> entries;
  if (!ParsePeImage(stub.data(), stub.size(), &image).ok() ||
      !ListPeResources(image, &entries).ok()) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  for (const PeResourceEntry& entry : entries) {
    if (PeResourceMatches(entry, kPackageResourceType, kPatcherResourceName,
                          kPatcherResourceLanguage) ||
        PeResourceMatches(entry, kChecksumResourceType, kPatcherResourceName,
                          kPatcherResourceLanguage)) {
      continue;
    }
    std::wstring type;
    std::wstring name;
    if (!UpdateResourceW(update, ResourceNameW(entry.type, &type), ResourceNameW(entry.name, &name),
                         entry.language.id, const_cast<std::uint8_t*>(entry.data), entry.size)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool WritePatcher(const std::vector<std::uint8_t>& stub, const std::vector<std::uint8_t>& package,
                  const std::vector<std::uint8_t>& sums, const std::string& outputPath,
                  std::string* error) {
  OutputFile output;
  if (!WriteTemporaryOutput(outputPath, stub.data(), stub.size(), &output, error)) {
    return false;
  }
  // Without a table, one the stub carries (from the package of an earlier patcher) goes,
  // as it would not fit.
  const bool dropTable =
      sums.empty() && CarriesPatcherResource(stub.data(), stub.size(), kChecksumResourceType);
  HANDLE update = BeginUpdateResourceA(output.temporaryPath.c_str(), dropTable ? TRUE : FALSE);
  if (update == nullptr) {
    return Fail(
        &output,
        "cannot open " + output.temporaryPath + " for a resource update: " + LastErrorText(),
        error);
  }
  if (dropTable && !PutBackStubResources(update, stub)) {
    const std::string reason = LastErrorText();
    EndUpdateResourceA(update, TRUE);
    return Fail(&output,
                "cannot put the resources of the stub into " + output.temporaryPath + ": " + reason,
                error);
  }
  // The buffer is only read; the function's parameter is not const.
  if (!UpdateResourceA(update, kPackageResourceType, kPatcherResourceName, kPatcherResourceLanguage,
                       const_cast<std::uint8_t*>(package.data()),
                       static_cast<DWORD>(package.size()))) {
    const std::string reason = LastErrorText();
    EndUpdateResourceA(update, TRUE);
    return Fail(&output, "cannot put the package into " + output.temporaryPath + ": " + reason,
                error);
  }
  if (!sums.empty() &&
      !UpdateResourceA(update, kChecksumResourceType, kPatcherResourceName,
                       kPatcherResourceLanguage, const_cast<std::uint8_t*>(sums.data()),
                       static_cast<DWORD>(sums.size()))) {
    const std::string reason = LastErrorText();
    EndUpdateResourceA(update, TRUE);
    return Fail(&output,
                "cannot put the checksum table into " + output.temporaryPath + ": " + reason,
                error);
  }
  if (!EndUpdateResourceA(update, FALSE)) {
    return Fail(&output,
                "cannot write the resources of " + output.temporaryPath + ": " + LastErrorText(),
                error);
  }
  return PlaceOutput(&output, error);
}

std::string ToolDirectory() {
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) {
    return "";
  }
  // Split the code page 932 way: a double-byte character ending in 0x5C is no separator.
  char folder[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  if (!SplitChosenPath(path, folder, sizeof folder, name, sizeof name)) {
    return "";
  }
  return folder;
}
