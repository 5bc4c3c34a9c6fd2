#include "restore/streamed_restore.h"

#include "fileio/fileio.h"
#include "package/delta_runs.h"
#include "restore/file_messages.h"

bool OpenRecordSource(WindowHandle window, const char* sourcePath, std::int64_t sourceSize,
                      StreamFile* source) {
  *source = kNoStream;
  if (sourcePath == nullptr) {
    return true;
  }
  *source = OpenStreamSource(sourcePath);
  if (*source == kNoStream) {
    ShowFileProblem(window, FileProblem::Open, FileDirection::Read, sourcePath);
    return false;
  }
  // Its last byte must be there.
  std::uint8_t last = 0;
  if (sourceSize > 0 && !StreamRead(*source, sourceSize - 1, &last, 1)) {
    CloseStream(*source);
    *source = kNoStream;
    return false;
  }
  return true;
}

StreamFile StreamTarget(WindowHandle window, const char* sourcePath, std::int64_t sourceSize,
                        const std::uint8_t* ops, std::int32_t opsLength, std::int32_t newSize,
                        const char* targetPath, bool* created) {
  *created = false;
  StreamFile source = kNoStream;
  if (!OpenRecordSource(window, sourcePath, sourceSize, &source)) {
    return kNoStream;
  }
  const StreamFile target = OpenStreamTarget(targetPath, created);
  if (target == kNoStream) {
    if (source != kNoStream) {
      CloseStream(source);
    }
    ShowFileProblem(window, FileProblem::Open, FileDirection::Write, targetPath);
    return kNoStream;
  }
  bool written = true;
  DeltaRunCursor cursor =
      StartDeltaRuns(ops, opsLength, newSize, sourcePath != nullptr ? sourceSize : 0);
  DeltaRun run;
  // The target is flushed before the backup goes: writing it back on the way lets the
  // disk work while the stream goes on, instead of all at the end.
  constexpr std::int64_t kWriteBackStep = 8 * 1024 * 1024;
  std::int64_t produced = 0;
  std::int64_t nextWriteBack = kWriteBackStep;
  while (written && NextDeltaRun(&cursor, &run)) {
    switch (run.kind) {
      case RunKind::Literal:
        written = StreamWrite(target, run.data, run.length);
        break;
      case RunKind::Copy:
        written = StreamCopy(source, run.at, target, run.length);
        break;
      case RunKind::Zeros:
        written = StreamZeros(target, run.length);
        break;
    }
    produced += run.length;
    if (written && produced >= nextWriteBack) {
      StreamStartWriteBack(target);
      nextWriteBack = produced + kWriteBackStep;
    }
  }
  if (source != kNoStream) {
    CloseStream(source);
  }
  if (!written) {
    CloseStream(target);
    return kNoStream;
  }
  return target;
}
