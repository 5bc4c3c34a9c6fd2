#include "restore/target_rebuild.h"

#include <cstring>

#include "package/apply_delta.h"
#include "restore/extended_rebuild.h"
#include "restore/file_messages.h"
#include "restore/streamed_restore.h"
#include "ui/texts.h"

namespace {

// Rebuilds the target in the two memory images, as the Windows program always did. False
// (and nothing touched) when the images cannot be had: the record then streams. When
// they can, *target is the written target, open, or kNoStream when it failed.
bool RebuildInImages(WindowHandle window, RecordWork* work, StreamFile* target) {
  const RecordHeader& header = work->header;
  const std::int64_t capacity = SourceImageCapacity(header);
  unsigned char* sourceImage = AllocateBlock(capacity);
  unsigned char* targetImage =
      sourceImage == nullptr
          ? nullptr
          : AllocateBlock(static_cast<std::int64_t>(header.newSize) + kTargetMargin);
  if (targetImage == nullptr) {
    ReleaseBlock(sourceImage);
    return false;
  }
  *target = kNoStream;
  FileProblem read = FileProblem::None;
  if (work->hasSource) {
    read = ReadWholeFileInto(work->backup, header.sourceSize, kSourceImageMargin, sourceImage);
    ShowFileProblem(window, read, FileDirection::Read, work->backup);
  } else {
    std::memset(sourceImage, 0, static_cast<std::size_t>(capacity));
  }
  if (read == FileProblem::None) {
    ApplyDelta(work->ops, header.opStreamLength, {sourceImage, capacity},
               {targetImage, header.newSize});
    *target = OpenStreamTarget(work->target, &work->targetCreated);
    if (*target == kNoStream) {
      ShowFileProblem(window, FileProblem::Open, FileDirection::Write, work->target);
    } else if (!StreamWrite(*target, targetImage, header.newSize)) {
      CloseStream(*target);
      *target = kNoStream;
    }
  }
  ReleaseBlock(sourceImage);
  ReleaseBlock(targetImage);
  return true;
}

StreamFile RebuildStreamed(WindowHandle window, RecordWork* work) {
  return StreamTarget(window, work->hasSource ? work->backup : nullptr, work->header.sourceSize,
                      work->ops, work->header.opStreamLength, work->header.newSize, work->target,
                      &work->targetCreated);
}

}  // namespace

StreamFile RebuildTarget(RestoreRun* run, RecordWork* work) {
  if (work->isExtended) {
    return StreamExtendedTarget(run->Window, work->hasSource ? work->backup : nullptr,
                                work->header.sourceSize, work->record, run->Extended, work->target,
                                &work->targetCreated);
  }
  if (!work->targetIsBackup && !run->ImagesFirst) {
    return RebuildStreamed(run->Window, work);
  }
  StreamFile target = kNoStream;
  if (RebuildInImages(run->Window, work, &target)) {
    return target;
  }
  if (work->targetIsBackup) {
    ShowWarningOk(run->Window, kTextMemoryArea, kTextMemoryError);
    return kNoStream;
  }
  return RebuildStreamed(run->Window, work);
}
