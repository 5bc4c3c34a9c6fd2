// Patchers on the host: the resource section is written by upd_pe, so that no Windows
// tool is needed.
#include <unistd.h>

#include <climits>

#include "tools/pe/package_resource.h"
#include "tools/updpkg/patcher_output.h"
#include "tools/updpkg/tool_files.h"

bool WritePatcher(const std::vector<std::uint8_t>& stub, const std::vector<std::uint8_t>& package,
                  const std::vector<std::uint8_t>& sums, const std::string& outputPath,
                  std::string* error) {
  std::vector<std::uint8_t> program;
  const PeStatus status = EmbedPatcherResources(
      stub.data(), stub.size(), package.data(), static_cast<std::uint32_t>(package.size()),
      sums.data(), static_cast<std::uint32_t>(sums.size()), &program);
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
