// The default stub: an author who installed the kit, or built the tree, should not have
// to know where upd.exe landed.
#include "tools/updpkg/stub_location.h"

#include "tools/builder/tool_files.h"
#include "tools/updpkg/patcher_output.h"

namespace {

// The last component of a folder that ends with a separator.
std::string LeafOf(const std::string& folder) {
  const std::string parent = ParentFolder(folder);
  if (parent.empty()) {
    return "";
  }
  return folder.substr(parent.size(), folder.size() - parent.size() - 1);
}

}  // namespace

std::vector<std::string> StubCandidates(const std::string& toolDirectory) {
  std::vector<std::string> candidates;
  if (toolDirectory.empty()) {
    return candidates;
  }
  candidates.push_back(toolDirectory + "upd.exe");
  const std::string prefix = ParentFolder(toolDirectory);
  if (!prefix.empty() && LeafOf(toolDirectory) == "bin") {
    candidates.push_back(JoinHostPath(prefix, "lib\\upd\\upd.exe"));
  }
  // build/host/tools/updpkg/ -> build/win32/app/win32/
  const std::string tools = ParentFolder(toolDirectory);
  const std::string host = ParentFolder(tools);
  const std::string build = ParentFolder(host);
  if (!build.empty() && LeafOf(toolDirectory) == "updpkg" && LeafOf(tools) == "tools") {
    candidates.push_back(JoinHostPath(build, "win32\\app\\win32\\upd.exe"));
  }
  return candidates;
}

bool FindDefaultStub(std::string* path, std::string* reason) {
  const std::vector<std::string> candidates = StubCandidates(ToolDirectory());
  std::string looked;
  for (const std::string& candidate : candidates) {
    FoundFile status;
    if (StatHostFile(candidate, &status)) {
      *path = candidate;
      return true;
    }
    looked += "\n  " + candidate;
  }
  *reason = candidates.empty()
                ? "no stub named, and the folder of updpkg cannot be told to look "
                  "for upd.exe near it"
                : "no stub named, and no upd.exe where updpkg looks for one:" + looked;
  *reason +=
      "\nThe restorer program upd.exe comes with the author's kit (the .deb puts it in\n"
      "/usr/lib/upd/, the Windows .zip beside updpkg.exe), or build it from the source tree:\n"
      "  cmake --preset host && cmake --build --preset host\n"
      "  cmake --preset win32 && cmake --build --preset win32 --target upd\n"
      "then name it with --stub upd.exe";
  return false;
}
