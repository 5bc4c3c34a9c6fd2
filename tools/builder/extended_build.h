// An extended record for one file (package/extended_package.h): the matcher's ops,
// compressed as they come, with a bound on the record's size past which the caller keeps
// the positional record anyway, so a file that the extended form does not suit costs no
// more than it must.
#pragma once

#include <cstdint>
#include <vector>

#include "package/extended_package.h"
#include "tools/builder/move_matcher.h"

enum class ExtendedBuildResult {
  Built,          // the record was appended
  TooLarge,       // it would have been larger than the bound: nothing appended
  ReadFailed,     // a file could not be read: nothing appended
  EncoderFailed,  // the LZMA2 encoder failed (writer->failure says why): nothing appended
};

struct ExtendedBuildStats {
  std::int64_t copiedBytes;
  std::int64_t addedBytes;
  std::int64_t literalBytes;
  std::int32_t ops;
};

// zlib's levels for the streams: the package is made once and restored many times.
constexpr int kExtendedLevel = 9;
constexpr int kExtendedAddLevel = 8;

// How the ops against a source are found: MatchMoves or MatchInPlace; or none are looked
// for and the target is taken whole, as literal bytes, its source still named (and so
// still checked before the record is used).
enum class ExtendedMatch { Moves, InPlace, Whole };

// Appends the rebuild record of `fields` to `out`: the whole target as one literal
// without a source (`source` empty), else the ops against `source` that `match` finds.
// `limit` bounds the record's size in bytes (0: none). `writer` is the build's own, kept
// from record to record (the caller ends it).
ExtendedBuildResult BuildExtendedRecord(const ExtendedRecordFields& fields,
                                        const ByteSource& source, const ByteSource& target,
                                        ExtendedMatch match, StreamCoder coder,
                                        const MatchOptions& options, std::int64_t limit,
                                        void (*progress)(void* context, std::int64_t done),
                                        void* progressContext, ExtendedWriter* writer,
                                        std::vector<std::uint8_t>* out, ExtendedBuildStats* stats);
