// The positional ops of delta_build.h over files read through windows, for files too
// large to hold two of in memory: the same op stream, byte for byte, measured in one
// pass and written in another, so that neither image nor the stream need be whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/builder/byte_source.h"
#include "tools/builder/delta_build.h"

struct PositionalSources {
  ByteSource target;
  ByteSource source;  // size 0 without a source
  bool hasSource;
  int blockSize;                                // 8 or 1, as BuildBlockOps and BuildByteOps
  std::int64_t window = std::int64_t{1} << 20;  // of each read window
};

struct PositionalMeasure {
  std::int64_t streamLength;
  OpStreamStats stats;
  // The stream itself, while it stays within the keep limit; `kept` says it is whole.
  bool kept;
  std::vector<std::uint8_t> stream;
  bool failed;  // a read failed
  // The CRC-32 of the new file and of the source (0 without one), from the same reads.
  std::uint32_t targetCrc;
  std::uint32_t sourceCrc;
};

// The length and counts of the op stream and the CRC-32 of both files, in one read of
// each; the stream is kept when at most `keepLimit` bytes.
void MeasurePositionalOps(const PositionalSources& sources, std::int64_t keepLimit,
                          const DeltaProgress& progress, PositionalMeasure* measure);

// The op stream in pieces, in order, to `write` (false from it stops). False when a read
// or a write failed.
bool StreamPositionalOps(const PositionalSources& sources,
                         bool (*write)(void* context, const std::uint8_t* bytes,
                                       std::size_t length),
                         void* context);
