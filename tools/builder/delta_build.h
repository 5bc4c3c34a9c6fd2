// Turning an old and a new file image into a record's op stream. The delta is
// positional: a copy op can only keep a byte where it stands, so this is a compare
// of the two images at equal positions, word by word, never a search.
#pragma once

#include <cstdint>
#include <vector>

// The largest count one op can carry, kept a multiple of 8 so that the block shape holds
// for the ops after a split run.
constexpr std::int64_t kMaxOpCount = 0x7FFFFFF8;

struct DeltaInput {
  const std::uint8_t* target;  // the new file's bytes
  std::int64_t newSize;
  const std::uint8_t* source;  // the old file's bytes (null without a source)
  std::int64_t sourceSize;
  bool hasSource;
};

struct DeltaProgress {
  // Called now and then with the target bytes compared so far (null: no reports).
  void (*onProgress)(void* context, std::int64_t done);
  void* context;
};

struct OpStreamStats {
  std::int32_t ops;
  std::int64_t copiedBytes;
  std::int64_t literalBytes;
  // With the new size given to CountOps: the output past it, which the restore cuts off
  // (the block format's last block), counted here and not as copied or literal bytes.
  std::int64_t pastEndBytes = 0;
};

// 8-byte blocks at fixed positions, the shape of the shipped package: every count a
// positive multiple of 8, copy and literal ops alternating, (newSize / 8 + 1) x 8 bytes
// of output with zeros past the new size. A copy may reach past the source's end where
// the target is zero there, but never to the end of the source image (size + 100000).
// Without a source the record is one literal op.
void BuildBlockOps(const DeltaInput& input, const DeltaProgress& progress,
                   std::vector<std::uint8_t>* stream);

// Byte-granular ops whose boundaries give the smallest stream: a copy op costs 5 bytes
// and a literal op 5 plus its count, so a short equal run between differing bytes stays
// inside the literal. The output is exactly the new size.
void BuildByteOps(const DeltaInput& input, const DeltaProgress& progress,
                  std::vector<std::uint8_t>* stream);

// Counts the ops of a stream without applying it; stops at the first op that does not
// lie inside the stream (the counts are then of the ops before it). With `newSize` (not
// negative) the bytes the ops write past it are counted apart, as pastEndBytes.
OpStreamStats CountOps(const std::uint8_t* stream, std::int64_t length, std::int64_t newSize = -1);
