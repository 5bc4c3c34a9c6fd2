#include "fileio/file_watch.h"

#include "fileio/platform_file.h"

namespace {

const FileLayerWatch* installed = nullptr;

}  // namespace

void WatchFileLayer(const FileLayerWatch* watch) {
  installed = watch;
}

bool ConsumeAllocationFailure() {
  return installed != nullptr && installed->failAllocation();
}

bool ConsumeFlushFailure() {
  return installed != nullptr && installed->failFlush();
}

bool ConsumeSetTimesFailure() {
  return installed != nullptr && installed->failSetTimes();
}

void NoteTransfer(TransferDirection direction, std::int32_t chunk) {
  if (installed != nullptr) {
    installed->noteTransfer(direction == TransferDirection::Write, chunk);
  }
}

void NoteChange(const char* operation, const char* path) {
  if (installed != nullptr && installed->beforeChange != nullptr) {
    installed->beforeChange(operation, path);
  }
}

bool TestFreeSpace(const char* folder, std::int64_t* bytes) {
  if (installed == nullptr || installed->freeSpace == nullptr) {
    return false;
  }
  const std::int64_t space = installed->freeSpace(folder);
  if (space < 0) {
    return false;
  }
  *bytes = space;
  return true;
}
