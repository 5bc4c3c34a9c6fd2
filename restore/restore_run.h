#pragma once

#include <cstdint>

#include "ui/user_interface.h"

// How a run went, for front ends that report it (the Windows program always exits 0).
struct RunSummary {
  std::int32_t attempted;
  std::int32_t failed;
  bool interrupted;
  // The package came with a checksum table of another package (or a damaged one): the
  // run did not start, and nothing was touched.
  bool refused;
};

// What the run needs from the program around it: the package (a resource on Windows,
// a file or built-in bytes on the host) and the closing of the main window.
struct RunShell {
  // The package bytes, locked for the whole run; *size 0 when there is no package.
  const std::uint8_t* (*lockPackage)(std::int32_t* size);
  void (*releasePackage)();
  // Closes the main window at the end of the run, knowing how the run went (a program
  // whose end comes with the window's can choose its exit code by it).
  void (*closeMainWindow)(WindowHandle window, const RunSummary& summary);
  // The package's checksum table, valid for the whole run; null (or a null function)
  // when the package came without one.
  const std::uint8_t* (*lockChecksums)(std::int32_t* size) = nullptr;
  // The product's name the patcher carries for its texts (code page 932 bytes); null
  // (or a null function) when it carries none.
  const std::uint8_t* (*lockProductName)(std::int32_t* size) = nullptr;
};

// The one pass over the package from `baseFolder` (ending in the folder separator, as
// GetInitialBaseFolder gives it): every record in order, the continue prompt after a
// failed one, then the final message and the closing of the main window.
RunSummary RunRestore(WindowHandle window, const RunShell& shell, const char* baseFolder);
