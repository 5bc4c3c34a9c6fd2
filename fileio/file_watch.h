// The one seam through which tests watch the file layer: a table of functions that the
// layer asks before each allocation and flush and tells of each transfer. The programs
// install none; the test hooks (a library of their own, never linked into a program)
// install theirs.
#pragma once

#include <cstdint>

struct FileLayerWatch {
  bool (*failAllocation)();
  bool (*failFlush)();
  bool (*failSetTimes)();
  void (*noteTransfer)(bool write, std::int32_t chunk);
  // The free space to report in place of that of the volume that holds `folder`; negative
  // for the volume's own.
  std::int64_t (*freeSpace)(const char* folder);
  // Told before every operation that changes the disk (a create or truncate, each chunk
  // written, a copy, a rename, a delete, a folder made or removed, times or attributes
  // set), with its name and path ("" where the layer knows no path): a test can stop a
  // run at any of them, as a kill would. Null: nobody listens.
  void (*beforeChange)(const char* operation, const char* path) = nullptr;
};

// Installs `watch` (kept by pointer; null removes it).
void WatchFileLayer(const FileLayerWatch* watch);
