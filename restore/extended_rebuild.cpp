#include "restore/extended_rebuild.h"

#include <cstring>

#include "restore/file_messages.h"
#include "restore/source_window.h"
#include "restore/streamed_restore.h"
#include "ui/texts.h"

namespace {

// Copies shorter than this go through the window and the output with the runs around
// them: a kernel call (or a seek, a read and a write) for each would cost more than its
// bytes.
constexpr std::int32_t kShortCopy = 4096;
// The target is flushed before the backup goes: writing it back on the way lets the disk
// work while the stream goes on, instead of all at the end.
constexpr std::int64_t kWriteBackStep = 8 * 1024 * 1024;

// The target's bytes not yet written, so that short runs reach the file in large pieces.
struct Output {
  StreamFile file;
  std::uint8_t* bytes;
  std::int32_t length;
};

bool Drain(Output* out) {
  const bool written = out->length == 0 || StreamWrite(out->file, out->bytes, out->length);
  out->length = 0;
  return written;
}

// Room for `length` bytes (at most kExtendedOutputSize) at the output's end; null when
// the bytes before them could not be written.
std::uint8_t* Room(Output* out, std::int32_t length) {
  if (out->length + length > kExtendedOutputSize && !Drain(out)) {
    return nullptr;
  }
  std::uint8_t* at = out->bytes + out->length;
  out->length += length;
  return at;
}

bool PutRun(const ExtendedRun& run, SourceWindow* source, Output* out) {
  if (run.kind == ExtendedRunKind::Copy && run.length >= kShortCopy) {
    return Drain(out) && StreamCopy(source->file, run.at, out->file, run.length);
  }
  const std::uint8_t* from =
      run.kind == ExtendedRunKind::Literal ? run.bytes : SourceBytes(source, run.at, run.length);
  if (from == nullptr) {
    return false;
  }
  std::uint8_t* to = Room(out, run.length);
  if (to == nullptr) {
    return false;
  }
  if (run.kind == ExtendedRunKind::Add) {
    for (std::int32_t i = 0; i < run.length; ++i) {
      to[i] = static_cast<std::uint8_t>(from[i] + run.bytes[i]);
    }
  } else {
    std::memcpy(to, from, static_cast<std::size_t>(run.length));
  }
  return true;
}

}  // namespace

StreamFile StreamExtendedTarget(WindowHandle window, const char* sourcePath,
                                std::int64_t sourceSize, const ExtendedRecord& record,
                                ExtendedBuffers* buffers, const char* targetPath, bool* created) {
  *created = false;
  StreamFile source = kNoStream;
  if (!OpenRecordSource(window, sourcePath, sourceSize, &source)) {
    return kNoStream;
  }
  ExtendedCursor* cursor = &buffers->cursor;
  // The package was checked whole before the run: an inflater that fails now failed for
  // want of memory.
  if (!StartExtendedRuns(record, cursor)) {
    if (source != kNoStream) {
      CloseStream(source);
    }
    ShowWarningOk(window, kTextMemoryArea, kTextMemoryError);
    return kNoStream;
  }
  const StreamFile target = OpenStreamTarget(targetPath, created);
  if (target == kNoStream) {
    EndExtendedRuns(cursor);
    if (source != kNoStream) {
      CloseStream(source);
    }
    ShowFileProblem(window, FileProblem::Open, FileDirection::Write, targetPath);
    return kNoStream;
  }
  OpenSourceWindow(&buffers->window, source, source != kNoStream ? sourceSize : 0);
  Output out = {target, buffers->output, 0};
  bool written = true;
  std::int64_t produced = 0;
  std::int64_t nextWriteBack = kWriteBackStep;
  ExtendedRun run;
  while (written && NextExtendedRun(cursor, &run)) {
    written = PutRun(run, &buffers->window, &out);
    produced += run.length;
    if (written && produced >= nextWriteBack) {
      written = Drain(&out);
      StreamStartWriteBack(target);
      nextWriteBack = produced + kWriteBackStep;
    }
  }
  written = written && Drain(&out);
  const bool whole = cursor->problem == ExtendedProblem::None;
  EndExtendedRuns(cursor);
  if (source != kNoStream) {
    CloseStream(source);
  }
  if (!written || !whole) {
    CloseStream(target);
    if (written) {
      ShowWarningOk(window, kTextMemoryArea, kTextMemoryError);
    }
    return kNoStream;
  }
  return target;
}
