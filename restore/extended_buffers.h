// What the extended records of a run work with, taken once for the run, never per byte
// of a file: the three inflaters of the ops, a window on the source, and the target's
// bytes on their way to the file. About 200 KiB, whatever the files' sizes.
#pragma once

#include <cstdint>

#include "package/extended_package.h"
#include "restore/source_window.h"

constexpr std::int32_t kExtendedOutputSize = 65536;

struct ExtendedBuffers {
  ExtendedCursor cursor;
  SourceWindow window;
  std::uint8_t output[kExtendedOutputSize];
};
