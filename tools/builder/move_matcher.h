// Finding where the bytes of a new file lie in its old version, wherever they moved: the
// ops of an extended record (package/extended_package.h). Copies where a stretch is equal,
// adds where it moved and changed a little (code whose addresses shifted gives difference
// bytes that are nearly all zero), literals where nothing old is near.
//
// Seeds are exact matches of a few bytes, found through a hash table of the old file of
// bounded size: buckets of the four latest positions of each hash, the nearest of the
// longest taken, and past three quarters of the slots, positions sampled by their
// contents (the same way in both files). A seed is measured forward exactly, and taken
// when it beats the bytes the current displacement gets right (bsdiff's preference for
// the last match) by enough to pay for the op's jump; a region then reaches forward and
// backward allowing mismatches while enough bytes agree, as bsdiff's do. Both files are
// read through bounded windows (or whole, when the caller has them in memory), so the
// memory used depends on the table and the windows, not on the files' sizes.
#pragma once

#include <cstdint>

#include "package/extended_package.h"
#include "tools/builder/byte_source.h"

struct MatchOptions {
  // Bytes of a seed, 8 to 32: shorter finds more of the short matches that moved code
  // leaves between changed addresses, longer jumps less often for a few bytes (each jump
  // costs its op), which suits text.
  int seedLength = 12;
  // The hash table's largest size as a power of two slots (8 bytes each): 2^24 is 128
  // MiB; a smaller old file gets a smaller table. When the old file has more positions
  // than three quarters of the slots, positions are sampled by their contents, the same
  // way in both files, so that a long match is still found.
  int tableBits = 24;
  // Bytes of each read window for a source that is not whole in memory (five of them).
  std::int64_t window = 1 << 20;
  // An exactly equal stretch at least this long becomes a copy; shorter ones stay inside
  // the add around them.
  std::int32_t copyMinimum = 128;
};

struct MatchSink {
  // Takes each op in order; the op's bytes are valid only during the call. False stops
  // the matcher (the caller has seen enough, say the record grew too large).
  bool (*op)(void* context, const ExtendedOp& op);
  // Called now and then with the target bytes scanned so far (null: no reports).
  void (*progress)(void* context, std::int64_t done);
  void* context;
};

enum class MatchResult {
  Done,        // the ops make the whole target
  Stopped,     // the sink stopped it
  ReadFailed,  // a source's read failed
};

// The ops that make `target` from `source`; they cover the target exactly, in order.
MatchResult MatchMoves(const ByteSource& source, const ByteSource& target,
                       const MatchOptions& options, const MatchSink& sink);

// The ops for a file changed in place: copies where the bytes at the same positions are
// equal over more than a few bytes, literals elsewhere; no search, one pass over both
// files. For a localisation or a version number, where nothing moved, this is the
// positional record in the extended form, compressed.
MatchResult MatchInPlace(const ByteSource& source, const ByteSource& target, const MatchSink& sink);
