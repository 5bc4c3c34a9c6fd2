// The state of one walk of a folder tree, shared by the two platforms' walks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/updpkg/tool_files.h"

// Past the first name with no package form, a walk that collects such names goes on only
// to find the others: nothing else it meets is told.
struct Walking {
  std::size_t rootLength;  // of the root's path and the separator after it
  std::vector<FoundFile>* files;
  std::vector<std::string>* notes;
  std::string* error;
  std::vector<std::string>* unformed;
  bool refused;
  std::vector<std::string> laterNotes;
  std::string laterError;

  std::vector<std::string>* Notes() { return refused ? &laterNotes : notes; }
  std::string* Error() { return refused ? &laterError : error; }
};

// A name with no package form at `path`: told as the walk's error, the first time; true
// where the walk goes on past it (it collects such names). A folder of such a name is not
// entered: what it holds has no package name either.
inline bool RefuseUnformed(Walking* w, const std::string& path) {
  *w->Error() = "the name " + path +
                " has no form in code page 932, in which a package names its files; rename it";
  if (w->unformed == nullptr) {
    return false;
  }
  w->unformed->push_back(path.substr(w->rootLength));
  w->refused = true;
  return true;
}
