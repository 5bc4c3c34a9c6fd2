// A window on a source file for the runs of an extended record, which read the source
// anywhere: the bytes of a run come from where the last read left them when they can,
// so that many short runs read the file in large pieces, and the whole never stands in
// memory, whatever the file's size.
#pragma once

#include <cstdint>

#include "fileio/fileio.h"

// Twice the longest run the window is asked for (kExtendedChunk).
constexpr std::int32_t kSourceWindowSize = 65536;

struct SourceWindow {
  StreamFile file;
  std::int64_t size;  // the source's size: the window never reads past it
  std::int64_t start;
  std::int32_t length;
  std::uint8_t bytes[kSourceWindowSize];
};

// Points the window at an open source of `size` bytes (kNoStream: a record without one),
// holding nothing yet.
void OpenSourceWindow(SourceWindow* window, StreamFile file, std::int64_t size);

// The `length` bytes (at most kSourceWindowSize) at `at`; null when they lie outside
// the source or the file holds fewer bytes than its size. Valid until the next call.
const std::uint8_t* SourceBytes(SourceWindow* window, std::int64_t at, std::int32_t length);
