// Writing a patcher, the same on every platform: the project's resource editor rebuilds
// the stub's resource section, so that updpkg and updpkg.exe give the same program for
// the same inputs. The system's resource update functions take a resource of no bytes
// for a deletion, and the patcher of an update whose records all went into the extended
// package would carry no package at all.
#include "tools/updpkg/patcher_output.h"
#include "tools/builder/tool_files.h"
#include "tools/pe/package_resource.h"
#include "tools/pe/pe_resources.h"

bool WritePatcher(const std::vector<std::uint8_t>& stub, const std::vector<std::uint8_t>& package,
                  const std::vector<CarriedResource>& carried, const std::string& outputPath,
                  std::string* error) {
  // One new resource section for all of them: the package first, as in every patcher.
  std::vector<PeResourceEdit> edits = {
      {PeEditKind::kReplace, kPackageResourceType, kPatcherResourceName, kPatcherResourceLanguage,
       package.data(), static_cast<std::uint32_t>(package.size())}};
  for (const CarriedResource& resource : carried) {
    edits.push_back({resource.remove ? PeEditKind::kRemove : PeEditKind::kPut, resource.type,
                     kPatcherResourceName, kPatcherResourceLanguage, resource.data.data(),
                     static_cast<std::uint32_t>(resource.data.size())});
  }
  std::vector<std::uint8_t> program;
  const PeStatus status = EditPeResources(stub.data(), stub.size(), edits, &program);
  if (!status.ok()) {
    *error = status.reason;
    return false;
  }
  OutputFile output;
  return WriteTemporaryOutput(outputPath, program.data(), program.size(), &output, error) &&
         PlaceOutput(&output, error);
}
