#include "restore/record_checksums.h"

#include <algorithm>
#ifndef _WIN32
#include <memory>
#include <thread>
#include <vector>
#endif

#include "fileio/fileio.h"
#include "package/checksum_table.h"
#include "package/delta_runs.h"
#include "restore/source_window.h"

namespace {

// Not const, so that the zeros take no room in the program file. The check reads the
// source in large pieces: its cost is the calls, not the bytes.
std::uint8_t chunk[kStreamReadLimit];
std::uint8_t zeros[kTransferChunk];

// From this size on, the check of a file shows how far it has got, a step at a time: the
// user sees something happen, and on Windows the window keeps answering.
constexpr std::int64_t kShownFrom = std::int64_t{4} << 20;
constexpr std::int64_t kShownStep = std::int64_t{1} << 20;

// The progress of one check as the user sees it; only the part of the check that runs on
// the program's own thread shows it, through its place in the source.
struct Progress {
  CheckShown shown;
  std::int64_t total;
  std::int64_t nextShown;
};

Progress StartProgress(CheckShown shown, std::int64_t total) {
  return {total >= kShownFrom ? shown : CheckShown{}, total, 0};
}

void ShowUpTo(Progress* progress, std::int64_t position) {
  if (progress == nullptr || progress->shown.name == nullptr || position < progress->nextShown) {
    return;
  }
  ShowCheckProgress(progress->shown.window, progress->shown.name, position, progress->total);
  progress->nextShown = position + kShownStep;
}

std::uint32_t CrcOfZeros(std::uint32_t crc, std::int64_t length) {
  while (length > 0) {
    const std::int32_t piece =
        length < kTransferChunk ? static_cast<std::int32_t>(length) : kTransferChunk;
    crc = Crc32(crc, zeros, piece);
    length -= piece;
  }
  return crc;
}

// One stretch of the check: the runs' parts at target positions [from, to), and the
// source's bytes [from, sourceEnd) for its own CRC-32, read into `buffer`
// (kStreamReadLimit bytes). The runs of a fixed record copy from the positions they
// write, so that stretches of the target and of the source split at the same place.
struct Stretch {
  std::int64_t from;
  std::int64_t to;
  std::int64_t sourceEnd;
  std::uint8_t* buffer;
  std::uint32_t sourceCrc;
  std::uint32_t targetCrc;
  bool read;           // every source byte could be read
  Progress* progress;  // null: this stretch shows none
};

// Reads the source from `*read` up to `until`, adding every byte to the source's CRC-32
// and, when `intoTarget`, to the target's: each byte is hashed once, the two sums are
// joined with Crc32Combine.
bool ReadSourceUpTo(StreamFile file, std::int64_t until, bool intoTarget, std::int64_t* read,
                    Stretch* stretch) {
  while (*read < until) {
    const std::int64_t left = until - *read;
    const std::int32_t piece =
        left < kStreamReadLimit ? static_cast<std::int32_t>(left) : kStreamReadLimit;
    if (!StreamRead(file, *read, stretch->buffer, piece)) {
      return false;
    }
    const std::uint32_t crc = Crc32(0, stretch->buffer, piece);
    stretch->sourceCrc = Crc32Combine(stretch->sourceCrc, crc, piece);
    if (intoTarget) {
      stretch->targetCrc = Crc32Combine(stretch->targetCrc, crc, piece);
    }
    *read += piece;
    ShowUpTo(stretch->progress, *read);
  }
  return true;
}

// The CRCs of one stretch; copy runs take their bytes from the open source (none
// without one), which is read on the way for its own CRC-32.
void ForeseeStretch(StreamFile source, std::int64_t sourceSize, const RecordChecksums& sums,
                    Stretch* stretch) {
  stretch->sourceCrc = 0;
  stretch->targetCrc = 0;
  stretch->read = false;
  std::int64_t read = stretch->from;
  DeltaRunCursor cursor = StartDeltaRuns(sums.ops, sums.opsLength, sums.newSize, sourceSize);
  DeltaRun run;
  while (NextDeltaRun(&cursor, &run) && run.at < stretch->to) {
    const std::int64_t begin = run.at > stretch->from ? run.at : stretch->from;
    const std::int64_t end = run.at + run.length < stretch->to ? run.at + run.length : stretch->to;
    if (begin >= end) {
      continue;
    }
    switch (run.kind) {
      case RunKind::Literal:
        stretch->targetCrc = Crc32(stretch->targetCrc, run.data + (begin - run.at), end - begin);
        break;
      case RunKind::Zeros:
        stretch->targetCrc = CrcOfZeros(stretch->targetCrc, end - begin);
        break;
      case RunKind::Copy:
        if (!ReadSourceUpTo(source, begin, false, &read, stretch) ||
            !ReadSourceUpTo(source, end, true, &read, stretch)) {
          return;
        }
        break;
    }
  }
  stretch->read = ReadSourceUpTo(source, stretch->sourceEnd, false, &read, stretch);
}

#ifndef _WIN32
// A source from this size on is checked in two halves at once, on two cores: its one read
// into memory is most of what the checksums cost. (The Windows patcher stays one thread,
// as it always was.)
constexpr std::int64_t kCheckInTwoFrom = std::int64_t{8} << 20;

void ForeseeInTwo(StreamFile source, std::int64_t sourceSize, const RecordChecksums& sums,
                  std::int64_t half, Stretch* whole) {
  std::vector<std::uint8_t> secondBuffer(static_cast<std::size_t>(kStreamReadLimit));
  // The first half shows the progress, as a share of its own length.
  Progress progress = StartProgress(sums.shown, half);
  Stretch first{0, half, half,  chunk,
                0, 0,    false, whole->progress != nullptr ? &progress : nullptr};
  Stretch second{half, whole->to, sourceSize, secondBuffer.data(), 0, 0, false, nullptr};
  std::thread beside([&] { ForeseeStretch(source, sourceSize, sums, &second); });
  ForeseeStretch(source, sourceSize, sums, &first);
  beside.join();
  whole->sourceCrc = Crc32Combine(first.sourceCrc, second.sourceCrc, sourceSize - half);
  whole->targetCrc = Crc32Combine(first.targetCrc, second.targetCrc, whole->to - half);
  whole->read = first.read && second.read;
}
#endif

// The source's CRC-32 and the target's that the runs make of it.
bool Foresee(StreamFile source, std::int64_t sourceSize, const RecordChecksums& sums,
             std::uint32_t* sourceCrc, std::uint32_t* targetCrc) {
  Progress progress = StartProgress(sums.shown, sourceSize);
  Stretch whole{0, sums.newSize, sourceSize, chunk, 0, 0, false, &progress};
#ifndef _WIN32
  const std::int64_t common = sourceSize < whole.to ? sourceSize : whole.to;
  if (common >= kCheckInTwoFrom) {
    ForeseeInTwo(source, sourceSize, sums, common / 2, &whole);
  } else {
    ForeseeStretch(source, sourceSize, sums, &whole);
  }
#else
  ForeseeStretch(source, sourceSize, sums, &whole);
#endif
  *sourceCrc = whole.sourceCrc;
  *targetCrc = whole.targetCrc;
  return whole.read;
}

// The source's own CRC-32 over [from, end), summed on the way as the runs read it: a
// record whose copies go forward (a file changed in place) has its source read once for
// both sums. The bytes the runs skip are read here, in order; those they read again, or
// before, or outside [from, end), count once or not here.
struct SourceSum {
  StreamFile file;
  std::int64_t summed;  // the CRC covers [from, summed)
  std::int64_t end;
  std::uint8_t* buffer;  // kStreamReadLimit bytes
  std::uint32_t crc;
  Progress* progress;  // null: this sum shows none
};

// Sums the source from `summed` up to `until` (at most the end), reading it.
// With `targetCrc`, the same bytes are a copy's, each hashed once and joined to both sums.
bool ReadSumUpTo(SourceSum* sum, std::int64_t until, std::uint32_t* targetCrc = nullptr) {
  until = until < sum->end ? until : sum->end;
  while (sum->summed < until) {
    const std::int64_t left = until - sum->summed;
    const std::int32_t piece =
        left < kStreamReadLimit ? static_cast<std::int32_t>(left) : kStreamReadLimit;
    if (!StreamRead(sum->file, sum->summed, sum->buffer, piece)) {
      return false;
    }
    if (targetCrc == nullptr) {
      sum->crc = Crc32(sum->crc, sum->buffer, piece);
    } else {
      const std::uint32_t crc = Crc32(0, sum->buffer, piece);
      sum->crc = Crc32Combine(sum->crc, crc, piece);
      *targetCrc = Crc32Combine(*targetCrc, crc, piece);
    }
    sum->summed += piece;
    ShowUpTo(sum->progress, sum->summed);
  }
  return true;
}

// Sums the bytes a run skips up to `at`: a short stretch (the edits of a file changed in
// place) through the window, which mostly holds it already and then holds the run too; a
// long one in large reads of its own.
bool SumSkippedUpTo(SourceSum* sum, SourceWindow* window, std::int64_t at) {
  if (sum == nullptr) {
    return true;
  }
  at = at < sum->end ? at : sum->end;
  if (at <= sum->summed) {
    return true;
  }
  if (at - sum->summed > kSourceWindowSize) {
    return ReadSumUpTo(sum, at);
  }
  const std::uint8_t* bytes =
      SourceBytes(window, sum->summed, static_cast<std::int32_t>(at - sum->summed));
  if (bytes == nullptr) {
    return false;
  }
  sum->crc = Crc32(sum->crc, bytes, at - sum->summed);
  sum->summed = at;
  ShowUpTo(sum->progress, sum->summed);
  return true;
}

// Sums the bytes [at, at + length) a run has read, those past what is summed and before
// the end; the bytes before `at` are summed already (SumSkippedUpTo).
void SumRunBytes(SourceSum* sum, std::int64_t at, const std::uint8_t* bytes, std::int32_t length) {
  if (sum == nullptr) {
    return;
  }
  const std::int64_t stop = at + length < sum->end ? at + length : sum->end;
  if (stop <= sum->summed) {
    return;
  }
  sum->crc = Crc32(sum->crc, bytes + (sum->summed - at), stop - sum->summed);
  sum->summed = stop;
  ShowUpTo(sum->progress, sum->summed);
}

// A long stretch of a copy run that starts where the source's own sum has got to (a
// file changed in place): read in large pieces straight into the sum's buffer and hashed
// once for both sums, instead of through the window twice. The bytes taken; 0 when the
// stretch is not such a one, -1 when the source could not be read.
std::int32_t SumCopyAlongside(SourceSum* sum, std::int64_t at, std::int32_t length,
                              std::uint32_t* targetCrc) {
  if (sum == nullptr || at != sum->summed || length < kSourceWindowSize ||
      sum->end - at < kSourceWindowSize) {
    return 0;
  }
  const std::int64_t until = sum->end - at < length ? sum->end : at + length;
  return ReadSumUpTo(sum, until, targetCrc) ? static_cast<std::int32_t>(until - at) : -1;
}

// One part of an extended record's check: the CRC-32 of the target's bytes [from, to)
// that the ops make of the source, read through the part's own buffers, and with `sum`
// the source's own over its stretch.
struct ExtendedPart {
  std::int64_t from;
  std::int64_t to;
  ExtendedBuffers* buffers;
  SourceSum* sum;  // null: the source is not summed
  std::uint32_t crc;
  bool read;  // the ops were whole and every byte they read could be had
};

void ExtendedTargetCrc(const RecordChecksums& sums, ExtendedPart* part) {
  part->crc = 0;
  part->read = false;
  ExtendedCursor* cursor = &part->buffers->cursor;
  SourceWindow* window = &part->buffers->window;
  if (!StartExtendedRuns(*sums.extended, cursor)) {
    return;
  }
  bool read = true;
  std::int64_t position = 0;  // of the run in the target
  ExtendedRun run;
  while (read && NextExtendedRun(cursor, &run)) {
    const std::int64_t start = position;
    position += run.length;
    if (start >= part->to) {
      // The rest is another part's. The ops still run to their end: the last part's
      // prove them whole, and the first's leave the cursor where the next record of a
      // block begins, which would otherwise run the ops of every record before it again.
      continue;
    }
    const std::int32_t first =
        start < part->from
            ? static_cast<std::int32_t>(std::min(part->from - start, position - start))
            : 0;
    const std::int32_t last =
        position > part->to ? static_cast<std::int32_t>(part->to - start) : run.length;
    if (first >= last) {
      continue;
    }
    if (run.kind == ExtendedRunKind::Literal) {
      part->crc = Crc32(part->crc, run.bytes + first, last - first);
      continue;
    }
    for (std::int32_t done = first; read && done < last;) {
      read = SumSkippedUpTo(part->sum, window, run.at + done);
      if (read && run.kind == ExtendedRunKind::Copy) {
        const std::int32_t taken =
            SumCopyAlongside(part->sum, run.at + done, last - done, &part->crc);
        read = taken >= 0;
        if (taken > 0) {
          done += taken;
          continue;
        }
      }
      const std::int32_t piece = last - done < kSourceWindowSize ? last - done : kSourceWindowSize;
      const std::uint8_t* from = read ? SourceBytes(window, run.at + done, piece) : nullptr;
      read = from != nullptr;
      if (read) {
        SumRunBytes(part->sum, run.at + done, from, piece);
      }
      if (read && run.kind == ExtendedRunKind::Add) {
        // An add run is at most kExtendedChunk bytes: one piece, summed in the output
        // buffer, which no target is using meanwhile.
        std::uint8_t* added = part->buffers->output;
        for (std::int32_t i = 0; i < piece; ++i) {
          added[i] = static_cast<std::uint8_t>(from[i] + run.bytes[done + i]);
        }
        from = added;
      }
      if (read) {
        part->crc = Crc32(part->crc, from, piece);
      }
      done += piece;
    }
  }
  part->read = read && cursor->problem == ExtendedProblem::None;
  EndExtendedRuns(cursor);
}

// A part and the rest of its stretch of the source, summed.
void CheckExtendedPart(const RecordChecksums& sums, ExtendedPart* part, bool* sourceRead) {
  ExtendedTargetCrc(sums, part);
  *sourceRead = ReadSumUpTo(part->sum, part->sum->end);
}

// SourceIsExpected for an extended record: the target's CRC-32 from the ops, whose
// copies read the source anywhere, and the source's own from the same reads and the
// bytes they left out; on the host, from 8 MiB, in two halves at once.
bool ExtendedSourceIsExpected(StreamFile file, std::int32_t size, RecordChecksums* sums) {
  OpenSourceWindow(&sums->buffers->window, file, size);
  std::uint32_t sourceCrc = 0;
  std::uint32_t targetCrc = 0;
  bool sourceRead = false;
  bool targetRead = false;
  bool inTwo = false;
#ifndef _WIN32
  const std::int64_t common = size < sums->newSize ? size : sums->newSize;
  inTwo = common >= kCheckInTwoFrom;
  if (inTwo) {
    const std::int64_t half = common / 2;
    std::unique_ptr<ExtendedBuffers> secondBuffers(new ExtendedBuffers());
    std::vector<std::uint8_t> secondChunk(static_cast<std::size_t>(kStreamReadLimit));
    OpenSourceWindow(&secondBuffers->window, file, size);
    Progress progress = StartProgress(sums->shown, half);
    SourceSum firstSum{file, 0, half, chunk, 0, &progress};
    SourceSum secondSum{file, half, size, secondChunk.data(), 0, nullptr};
    ExtendedPart first{0, half, sums->buffers, &firstSum, 0, false};
    ExtendedPart second{half, sums->newSize, secondBuffers.get(), &secondSum, 0, false};
    bool secondSourceRead = false;
    std::thread beside([&] { CheckExtendedPart(*sums, &second, &secondSourceRead); });
    CheckExtendedPart(*sums, &first, &sourceRead);
    beside.join();
    sourceRead = sourceRead && secondSourceRead;
    sourceCrc = Crc32Combine(firstSum.crc, secondSum.crc, size - half);
    targetRead = first.read && second.read;
    targetCrc = Crc32Combine(first.crc, second.crc, sums->newSize - half);
  }
#endif
  if (!inTwo) {
    Progress progress = StartProgress(sums->shown, size);
    SourceSum sum{file, 0, size, chunk, 0, &progress};
    ExtendedPart whole{0, sums->newSize, sums->buffers, &sum, 0, false};
    CheckExtendedPart(*sums, &whole, &sourceRead);
    sourceCrc = sum.crc;
    targetRead = whole.read;
    targetCrc = whole.crc;
  }
  if (!sourceRead || sourceCrc != sums->source) {
    return false;
  }
  sums->targetFits = targetRead && targetCrc == sums->target;
  return true;
}

}  // namespace

bool SourceIsExpected(const char* path, std::int32_t size, RecordChecksums* sums) {
  sums->targetFits = false;
  const StreamFile file = OpenStreamSource(path);
  if (file == kNoStream) {
    return false;
  }
  if (sums->extended != nullptr) {
    const bool expected = ExtendedSourceIsExpected(file, size, sums);
    CloseStream(file);
    return expected;
  }
  std::uint32_t sourceCrc = 0;
  std::uint32_t targetCrc = 0;
  const bool read = Foresee(file, size, *sums, &sourceCrc, &targetCrc);
  CloseStream(file);
  if (!read || sourceCrc != sums->source) {
    return false;
  }
  sums->targetFits = targetCrc == sums->target;
  return true;
}

bool TargetIsExpectedWithoutSource(RecordChecksums* sums) {
  std::uint32_t sourceCrc = 0;
  std::uint32_t targetCrc = 0;
  if (sums->extended != nullptr) {
    OpenSourceWindow(&sums->buffers->window, kNoStream, 0);
    ExtendedPart whole{0, sums->newSize, sums->buffers, nullptr, 0, false};
    ExtendedTargetCrc(*sums, &whole);
    sums->targetFits = whole.read && whole.crc == sums->target;
    return sums->targetFits;
  }
  Foresee(kNoStream, 0, *sums, &sourceCrc, &targetCrc);
  sums->targetFits = targetCrc == sums->target;
  return sums->targetFits;
}

bool FileCrc32(const char* path, std::int32_t size, std::uint32_t* crc, CheckShown shown) {
  const StreamFile file = OpenStreamSource(path);
  if (file == kNoStream) {
    return false;
  }
  std::uint32_t value = 0;
  bool whole = true;
  Progress progress = StartProgress(shown, size);
  for (std::int64_t read = 0; whole && read < size;) {
    ShowUpTo(&progress, read);
    const std::int64_t left = size - read;
    const std::int32_t piece =
        left < kStreamReadLimit ? static_cast<std::int32_t>(left) : kStreamReadLimit;
    whole = StreamRead(file, read, chunk, piece);
    value = Crc32(value, chunk, piece);
    read += piece;
  }
  CloseStream(file);
  if (whole) {
    *crc = value;
  }
  return whole;
}
