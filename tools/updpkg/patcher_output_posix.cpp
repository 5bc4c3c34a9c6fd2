// Patchers on the host: the resource section is written by upd_pe, so that no Windows
// tool is needed.
#include <unistd.h>

#include <climits>

#include "tools/pe/package_resource.h"
#include "tools/pe/pe_resources.h"
#include "tools/updpkg/patcher_output.h"
#include "tools/updpkg/tool_files.h"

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

std::string ToolDirectory() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    return "";
  }
  const std::string program(path, static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  return slash == std::string::npos ? "" : program.substr(0, slash + 1);
}

std::string ParentFolder(const std::string& folder) {
  // Host paths are the file system's bytes (UTF-8): '/' is never part of a character.
  if (folder.size() < 2) {
    return "";
  }
  const std::size_t slash = folder.rfind('/', folder.size() - 2);
  return slash == std::string::npos ? "" : folder.substr(0, slash + 1);
}
