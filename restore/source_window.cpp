#include "restore/source_window.h"

void OpenSourceWindow(SourceWindow* window, StreamFile file, std::int64_t size) {
  window->file = file;
  window->size = size;
  window->start = 0;
  window->length = 0;
}

const std::uint8_t* SourceBytes(SourceWindow* window, std::int64_t at, std::int32_t length) {
  if (at < 0 || length < 0 || length > kSourceWindowSize || at > window->size - length) {
    return nullptr;
  }
  if (at >= window->start && at + length <= window->start + window->length) {
    return window->bytes + (at - window->start);
  }
  // Refilled from `at` on: the runs of a file whose data moved mostly go forward.
  const std::int64_t left = window->size - at;
  const std::int32_t want =
      left < kSourceWindowSize ? static_cast<std::int32_t>(left) : kSourceWindowSize;
  window->start = at;
  window->length = 0;
  if (window->file == kNoStream || !StreamRead(window->file, at, window->bytes, want)) {
    return nullptr;
  }
  window->length = want;
  return window->bytes;
}
