#include "restore/record_checksums.h"

#include "fileio/fileio.h"
#include "package/checksum_table.h"
#include "package/delta_runs.h"
#include "restore/source_window.h"

namespace {

// Not const, so that the zeros take no room in the program file. The check reads the
// source in large pieces: its cost is the calls, not the bytes.
std::uint8_t chunk[kStreamReadLimit];
std::uint8_t zeros[kTransferChunk];

std::uint32_t CrcOfZeros(std::uint32_t crc, std::int64_t length) {
  while (length > 0) {
    const std::int32_t piece =
        length < kTransferChunk ? static_cast<std::int32_t>(length) : kTransferChunk;
    crc = Crc32(crc, zeros, piece);
    length -= piece;
  }
  return crc;
}

// Reads the source from `*read` up to `until`, adding every byte to the source's CRC-32
// and, when `intoTarget`, to the target's: each byte is hashed once, the two sums are
// joined with Crc32Combine.
bool ReadSourceUpTo(StreamFile file, std::int64_t until, bool intoTarget, std::int64_t* read,
                    std::uint32_t* sourceCrc, std::uint32_t* targetCrc) {
  while (*read < until) {
    const std::int64_t left = until - *read;
    const std::int32_t piece =
        left < kStreamReadLimit ? static_cast<std::int32_t>(left) : kStreamReadLimit;
    if (!StreamRead(file, *read, chunk, piece)) {
      return false;
    }
    const std::uint32_t crc = Crc32(0, chunk, piece);
    *sourceCrc = Crc32Combine(*sourceCrc, crc, piece);
    if (intoTarget) {
      *targetCrc = Crc32Combine(*targetCrc, crc, piece);
    }
    *read += piece;
  }
  return true;
}

// The target's CRC-32 from its runs; copy runs take their bytes from the open source
// (none without one), which is read whole on the way for its own CRC-32.
bool Foresee(StreamFile source, std::int64_t sourceSize, const RecordChecksums& sums,
             std::uint32_t* sourceCrc, std::uint32_t* targetCrc) {
  *sourceCrc = 0;
  *targetCrc = 0;
  std::int64_t read = 0;
  DeltaRunCursor cursor = StartDeltaRuns(sums.ops, sums.opsLength, sums.newSize, sourceSize);
  DeltaRun run;
  while (NextDeltaRun(&cursor, &run)) {
    switch (run.kind) {
      case RunKind::Literal:
        *targetCrc = Crc32(*targetCrc, run.data, run.length);
        break;
      case RunKind::Zeros:
        *targetCrc = CrcOfZeros(*targetCrc, run.length);
        break;
      case RunKind::Copy:
        if (!ReadSourceUpTo(source, run.at, false, &read, sourceCrc, targetCrc) ||
            !ReadSourceUpTo(source, run.at + run.length, true, &read, sourceCrc, targetCrc)) {
          return false;
        }
        break;
    }
  }
  return ReadSourceUpTo(source, sourceSize, false, &read, sourceCrc, targetCrc);
}

// The source's own CRC-32, summed on the way as the runs read it: a record whose copies
// go forward (a file changed in place) has its source read once for both sums. The bytes
// the runs skip are read here, in order; those they read again, or before, count once.
struct SourceSum {
  StreamFile file;
  std::int64_t size;
  std::int64_t summed;  // the CRC covers [0, summed)
  std::uint32_t crc;
};

// Sums the source from `summed` up to `until`, reading it.
bool ReadSumUpTo(SourceSum* sum, std::int64_t until) {
  while (sum->summed < until) {
    const std::int64_t left = until - sum->summed;
    const std::int32_t piece =
        left < kStreamReadLimit ? static_cast<std::int32_t>(left) : kStreamReadLimit;
    if (!StreamRead(sum->file, sum->summed, chunk, piece)) {
      return false;
    }
    sum->crc = Crc32(sum->crc, chunk, piece);
    sum->summed += piece;
  }
  return true;
}

// Sums the bytes a run skips up to `at`: a short stretch (the edits of a file changed in
// place) through the window, which mostly holds it already and then holds the run too; a
// long one in large reads of its own.
bool SumSkippedUpTo(SourceSum* sum, SourceWindow* window, std::int64_t at) {
  if (sum == nullptr || at <= sum->summed) {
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
  return true;
}

// Sums the bytes [at, at + length) a run has read, those past what is summed; the
// bytes before `at` are summed already.
bool SumRunBytes(SourceSum* sum, std::int64_t at, const std::uint8_t* bytes, std::int32_t length) {
  if (sum == nullptr || at + length <= sum->summed) {
    return true;
  }
  const std::int64_t skip = sum->summed - at;
  sum->crc = Crc32(sum->crc, bytes + skip, length - skip);
  sum->summed = at + length;
  return true;
}

// The CRC-32 of the target an extended record's ops make of the source in the window;
// with `sum`, the source's own on the way (finished by the caller).
bool ExtendedTargetCrc(const RecordChecksums& sums, SourceWindow* window, SourceSum* sum,
                       std::uint32_t* crc) {
  *crc = 0;
  ExtendedCursor* cursor = &sums.buffers->cursor;
  if (!StartExtendedRuns(*sums.extended, cursor)) {
    return false;
  }
  bool read = true;
  ExtendedRun run;
  while (read && NextExtendedRun(cursor, &run)) {
    if (run.kind == ExtendedRunKind::Literal) {
      *crc = Crc32(*crc, run.bytes, run.length);
      continue;
    }
    for (std::int32_t done = 0; read && done < run.length;) {
      const std::int32_t piece =
          run.length - done < kSourceWindowSize ? run.length - done : kSourceWindowSize;
      read = SumSkippedUpTo(sum, window, run.at + done);
      const std::uint8_t* from = read ? SourceBytes(window, run.at + done, piece) : nullptr;
      read = from != nullptr && SumRunBytes(sum, run.at + done, from, piece);
      if (read && run.kind == ExtendedRunKind::Add) {
        // An add run is at most kExtendedChunk bytes: one piece, summed in the output
        // buffer, which no target is using meanwhile.
        std::uint8_t* added = sums.buffers->output;
        for (std::int32_t i = 0; i < piece; ++i) {
          added[i] = static_cast<std::uint8_t>(from[i] + run.bytes[done + i]);
        }
        from = added;
      }
      if (read) {
        *crc = Crc32(*crc, from, piece);
      }
      done += piece;
    }
  }
  const bool whole = cursor->problem == ExtendedProblem::None;
  EndExtendedRuns(cursor);
  return read && whole;
}

// SourceIsExpected for an extended record: the target's CRC-32 from the ops, whose
// copies read the source anywhere, and the source's own from the same reads and the
// bytes they left out.
bool ExtendedSourceIsExpected(StreamFile file, std::int32_t size, RecordChecksums* sums) {
  SourceWindow* window = &sums->buffers->window;
  OpenSourceWindow(window, file, size);
  SourceSum sum{file, size, 0, 0};
  std::uint32_t targetCrc = 0;
  const bool targetRead = ExtendedTargetCrc(*sums, window, &sum, &targetCrc);
  if (!ReadSumUpTo(&sum, size) || sum.crc != sums->source) {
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
    SourceWindow* window = &sums->buffers->window;
    OpenSourceWindow(window, kNoStream, 0);
    sums->targetFits =
        ExtendedTargetCrc(*sums, window, nullptr, &targetCrc) && targetCrc == sums->target;
    return sums->targetFits;
  }
  Foresee(kNoStream, 0, *sums, &sourceCrc, &targetCrc);
  sums->targetFits = targetCrc == sums->target;
  return sums->targetFits;
}

bool FileCrc32(const char* path, std::int32_t size, std::uint32_t* crc) {
  const StreamFile file = OpenStreamSource(path);
  if (file == kNoStream) {
    return false;
  }
  std::uint32_t value = 0;
  bool whole = true;
  for (std::int64_t read = 0; whole && read < size;) {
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
