#include "restore/source_window.h"

#include <algorithm>

namespace {

constexpr std::int32_t kShuffledRead = 4096;

}  // namespace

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
  // Refilled from `at` on. Onward from the bytes held (a file changed in place, or one
  // whose data moved in one piece: its runs mostly go forward) it reads a long stretch
  // ahead; elsewhere (a file whose parts were shuffled) only the run and a page, since
  // the next run will most likely read elsewhere again.
  const bool onward =
      at >= window->start && at <= window->start + window->length + kSourceWindowSize;
  const std::int32_t span = onward ? kSourceWindowSize : std::max(length, kShuffledRead);
  const std::int64_t left = window->size - at;
  const std::int32_t want = left < span ? static_cast<std::int32_t>(left) : span;
  window->start = at;
  window->length = 0;
  if (window->file == kNoStream || !StreamRead(window->file, at, window->bytes, want)) {
    return nullptr;
  }
  window->length = want;
  return window->bytes;
}
