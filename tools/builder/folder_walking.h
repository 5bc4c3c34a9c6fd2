// The state of one walk of a folder tree, shared by the two platforms' walks.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "package/names.h"
#include "tools/builder/tool_files.h"

// Past the first refused name, a walk that collects such names goes on only to find the
// others: nothing else it meets is told.
struct Walking {
  std::string root;
  std::vector<FoundFile>* files;
  std::vector<std::string>* notes;
  std::string* error;
  std::vector<WalkRefusal>* refusals;
  bool refused;
  std::vector<std::string> laterNotes;
  std::string laterError;
  // Every folder entered, by its package name; null where nobody asked.
  std::vector<std::string>* folders = nullptr;

  std::vector<std::string>* Notes() { return refused ? &laterNotes : notes; }
  std::string* Error() { return refused ? &laterError : error; }
};

// A refused name, told as the walk's error the first time; true where the walk goes on
// past it (it collects such names). A folder of such a name is not entered: what it holds
// has no package name either, or no name Windows could reach it by.
inline bool Refuse(Walking* w, const std::string& message, WalkRefusal refusal) {
  *w->Error() = message;
  if (w->refusals == nullptr) {
    return false;
  }
  w->refusals->push_back(std::move(refusal));
  w->refused = true;
  return true;
}

// A name with no package form at `path`.
inline bool RefuseUnformed(Walking* w, const std::string& path) {
  return Refuse(w,
                "the name " + path +
                    " has no form in code page 932, in which a package names its files; rename it",
                {path.substr(w->root.size() + 1), WindowsNameProblem::None});
}

// The package name `name` (relative to the root) is refused where Windows cannot hold its
// last part, the one the walk met: by the rule, before any call that would take the name
// for another (on Windows the status of "aux.txt" is that of the device, "trail." is
// looked up as "trail"), so that every platform refuses the same names with the same words.
// False where the walk goes on with the entry.
inline bool RefusedByRule(Walking* w, const std::string& name, bool* goOn) {
  const WindowsNameProblem problem = CheckWindowsName(name.c_str(), Cp932LeadByte).problem;
  if (problem == WindowsNameProblem::None) {
    return false;
  }
  *goOn = Refuse(w, WindowsNameRefusalText(w->root, name), {name, problem});
  return true;
}
