// Patchers on Windows: the platform's resource update functions rewrite a copy of the
// stub, the way any Windows tool would put a resource into a program.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "package/names.h"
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

// UpdateResourceA for one resource beside the package.
bool UpdateCarried(HANDLE update, const char* type, const std::vector<std::uint8_t>& data) {
  // The buffer is only read; the function's parameter is not const.
  return UpdateResourceA(update, type, kPatcherResourceName, kPatcherResourceLanguage,
                         const_cast<std::uint8_t*>(data.data()),
                         static_cast<DWORD>(data.size())) != 0;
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

// Whether the resource is the package or one of those this run puts or takes out.
bool Replaced(const PeResourceEntry& entry, const std::vector<CarriedResource>& carried) {
  if (PeResourceMatches(entry, kPackageResourceType, kPatcherResourceName,
                        kPatcherResourceLanguage)) {
    return true;
  }
  for (const CarriedResource& resource : carried) {
    if (PeResourceMatches(entry, resource.type, kPatcherResourceName, kPatcherResourceLanguage)) {
      return true;
    }
  }
  return false;
}

// Puts back every resource of the stub but the package and the carried ones, into an
// update that began without any: how a resource is taken out, since a null update that
// deletes one resource is not honoured everywhere (wine ignores it).
bool PutBackStubResources(HANDLE update, const std::vector<std::uint8_t>& stub,
                          const std::vector<CarriedResource>& carried) {
  PeImage image;
  std::vector<PeResourceEntry> entries;
  if (!ParsePeImage(stub.data(), stub.size(), &image).ok() ||
      !ListPeResources(image, &entries).ok()) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  for (const PeResourceEntry& entry : entries) {
    if (Replaced(entry, carried)) {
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
                  const std::vector<CarriedResource>& carried, const std::string& outputPath,
                  std::string* error) {
  OutputFile output;
  if (!WriteTemporaryOutput(outputPath, stub.data(), stub.size(), &output, error)) {
    return false;
  }
  // A resource to take out that the stub carries (the table or the title of an earlier
  // patcher): the update starts empty and the stub's other resources are put back.
  // An empty package (every record in the extended package) is no resource at all:
  // UpdateResource takes no data as a deletion, which wine ignores, and the stub's own
  // package would stay.
  bool dropAny = package.empty();
  for (const CarriedResource& resource : carried) {
    dropAny = dropAny ||
              (resource.remove && CarriesPatcherResource(stub.data(), stub.size(), resource.type));
  }
  HANDLE update = BeginUpdateResourceA(output.temporaryPath.c_str(), dropAny ? TRUE : FALSE);
  if (update == nullptr) {
    return Fail(
        &output,
        "cannot open " + output.temporaryPath + " for a resource update: " + LastErrorText(),
        error);
  }
  if (dropAny && !PutBackStubResources(update, stub, carried)) {
    const std::string reason = LastErrorText();
    EndUpdateResourceA(update, TRUE);
    return Fail(&output,
                "cannot put the resources of the stub into " + output.temporaryPath + ": " + reason,
                error);
  }
  // The buffer is only read; the function's parameter is not const.
  if (!package.empty() &&
      !UpdateResourceA(update, kPackageResourceType, kPatcherResourceName, kPatcherResourceLanguage,
                       const_cast<std::uint8_t*>(package.data()),
                       static_cast<DWORD>(package.size()))) {
    const std::string reason = LastErrorText();
    EndUpdateResourceA(update, TRUE);
    return Fail(&output, "cannot put the package into " + output.temporaryPath + ": " + reason,
                error);
  }
  for (const CarriedResource& resource : carried) {
    if (resource.remove) {
      continue;
    }
    if (!UpdateCarried(update, resource.type, resource.data)) {
      const std::string reason = LastErrorText();
      EndUpdateResourceA(update, TRUE);
      return Fail(&output,
                  std::string("cannot write the resource ") + resource.type + " of " +
                      output.temporaryPath + ": " + reason,
                  error);
    }
  }
  if (!EndUpdateResourceA(update, FALSE)) {
    return Fail(&output,
                "cannot write the resources of " + output.temporaryPath + ": " + LastErrorText(),
                error);
  }
  return PlaceOutput(&output, error);
}

namespace {

bool SystemLeadByte(unsigned char byte) {
  return IsDBCSLeadByte(byte) != 0;
}

}  // namespace

std::string ToolDirectory() {
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) {
    return "";
  }
  path[length] = '\0';
  // Split by the system's code page, in which the path is spelt: a double-byte character
  // ending in 0x5C is no separator.
  return std::string(path, LastComponentStart(path, NameSeparators::Backslash, SystemLeadByte));
}

std::string ParentFolder(const std::string& folder) {
  if (folder.size() < 2) {
    return "";
  }
  // Split like ToolDirectory: a double-byte character ending in 0x5C is no separator.
  const std::string trimmed = folder.substr(0, folder.size() - 1);
  return trimmed.substr(
      0, LastComponentStart(trimmed.c_str(), NameSeparators::Backslash, SystemLeadByte));
}
