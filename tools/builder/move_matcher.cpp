#include "tools/builder/move_matcher.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Words are compared as integers and the first differing byte is found from the low end
// of their difference, which is the first byte in memory only on a little-endian machine
// (both the host and the 32-bit Windows target are).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the compare assumes little endian");

namespace {

constexpr std::uint32_t kEmptySlot = 0xFFFFFFFF;
constexpr std::int64_t kProgressStep = std::int64_t{16} << 20;
// A match found elsewhere must get this many more bytes right than the current
// displacement gets over the same span before the matcher moves to it (bsdiff's 8): a
// displacement kept is cheaper than a new one, and moved code agrees in most bytes.
constexpr std::int64_t kSwitchMargin = 8;
// When the current displacement agrees again after this many target bytes without
// agreement, the stretch between is closed off as if a new match began: its bytes then go
// out as literals rather than as differences against old bytes they have nothing to do
// with.
constexpr std::int64_t kResumeGap = 32;
// How far an exact match is measured at once; a longer one is measured again from there.
constexpr std::int64_t kMeasureLimit = std::int64_t{1} << 16;
// Bytes of differences or literals handed to the sink at once, and of each compare step.
constexpr std::int64_t kChunk = 16384;
// Slots of a bucket: the positions of the latest seeds that fell into it.
constexpr int kWaysLog = 2;
constexpr int kWays = 1 << kWaysLog;
// An exact match is taken on its own when it is at least this long, plus this much for
// each byte that its op's jump from where the source would go on costs; a shorter one
// needs its displacement to get half the bytes right over the span after it.
constexpr std::int64_t kSwitchBase = 10;
constexpr std::int64_t kSwitchPerJumpByte = 4;
constexpr std::int64_t kAgreementSpan = 64;
// How far each candidate is measured before the best is chosen.
constexpr std::int64_t kCandidateLimit = 256;
// A file changed in place: equal runs up to this long stay inside the literal around
// them, where they cost less than the two ops that would cut it. And its windows.
constexpr std::int64_t kInPlaceCopyMinimum = 8;
constexpr std::int64_t kInPlaceWindow = std::int64_t{4} << 20;
// Differing bytes in a row from which a moved region gives them literally, not as adds.
constexpr std::int64_t kLiteralRun = 4;
// How far ahead of the scan the table is fetched.
constexpr std::int64_t kPrefetchAhead = 8;

// How many bytes from `a` in the target and `b` in the source are equal, up to `limit`.
std::int64_t ExactLength(SourceReader* target, std::int64_t a, SourceReader* source, std::int64_t b,
                         std::int64_t limit) {
  const std::int64_t count = std::min({limit, target->source->size - a, source->source->size - b});
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t step = std::min(count - done, kChunk);
    const std::uint8_t* p = ReadSpan(target, a + done, step);
    const std::uint8_t* q = ReadSpan(source, b + done, step);
    std::int64_t i = 0;
    for (; i + 8 <= step; i += 8) {
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, p + i, 8);
      std::memcpy(&y, q + i, 8);
      if (x != y) {
        return done + i + __builtin_ctzll(x ^ y) / 8;
      }
    }
    for (; i < step; ++i) {
      if (p[i] != q[i]) {
        return done + i;
      }
    }
    done += step;
  }
  return count;
}

// ---- the index of the old file --------------------------------------------------

// A hash of the seed at `p` (8 to 32 bytes): of its first and its last eight bytes; the
// candidate is measured exactly afterwards.
inline std::uint64_t SeedHash(const std::uint8_t* p, int length) {
  std::uint64_t a;
  std::memcpy(&a, p, 8);
  std::uint64_t h = a * 0x9E3779B97F4A7C15ull;
  if (length > 8) {
    std::uint64_t b;
    std::memcpy(&b, p + length - 8, 8);
    h ^= (b * 0xC2B2AE3D27D4EB4Full) >> 7;
  }
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return h;
}

struct Slot {
  std::uint32_t position;
  std::uint32_t check;
};

struct Matcher {
  const ByteSource* source;
  const ByteSource* target;
  MatchOptions options;
  MatchSink sink;
  // Readers: the scan of the target and the source at its displacement; a candidate's
  // place in the source; the emitted region, which trails the scan.
  SourceReader targetScan;
  SourceReader sourceScan;
  SourceReader sourceSeed;
  SourceReader targetEmit;
  SourceReader sourceEmit;
  // The table: buckets of slots, each a source position and more bits of its seed's hash,
  // so that most false leads end without reading the source.
  std::vector<Slot> table;
  int bucketShift;
  std::uint64_t sampleMask;
  bool failed;
  bool stopped;
  std::int64_t nextProgress;
  std::vector<std::uint8_t> difference;
};

void BuildIndex(Matcher* m) {
  const int seed = m->options.seedLength;
  const std::int64_t positions = m->source->size >= seed ? m->source->size - seed + 1 : 0;
  int bits = 10;
  while (bits < m->options.tableBits && (std::int64_t{1} << bits) < positions) {
    ++bits;
  }
  // Positions beyond three quarters of the slots are sampled by content: a position is
  // kept when the low bits of its hash are zero, the same test the scan makes.
  int sampleBits = 0;
  while ((positions >> sampleBits) > (std::int64_t{3} << bits) / 4) {
    ++sampleBits;
  }
  m->bucketShift = 64 - (bits - kWaysLog);
  m->sampleMask = (std::uint64_t{1} << sampleBits) - 1;
  m->table.assign(std::size_t{1} << bits, Slot{kEmptySlot, 0});
  SourceReader& reader = m->sourceEmit;
  for (std::int64_t at = 0; at < positions && !m->failed;) {
    const std::int64_t count = std::min(positions - at, kChunk);
    const std::uint8_t* bytes = ReadSpan(&reader, at, count + seed - 1);
    for (std::int64_t i = 0; i < count; ++i) {
      const std::uint64_t h = SeedHash(bytes + i, seed);
      if ((h & m->sampleMask) == 0) {
        // The bucket keeps the latest positions, the oldest leaving.
        const std::size_t first = static_cast<std::size_t>(h >> m->bucketShift) << kWaysLog;
        Slot* slots = &m->table[first];
        for (int way = kWays - 1; way > 0; --way) {
          slots[way] = slots[way - 1];
        }
        slots[0] = Slot{static_cast<std::uint32_t>(at + i), static_cast<std::uint32_t>(h)};
      }
    }
    at += count;
  }
}

// Bytes of an unsigned LEB128 number: what a jump of the source offset costs an op.
int NumberBytes(std::uint64_t value) {
  int bytes = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++bytes;
  }
  return bytes;
}

struct Candidate {
  std::int64_t position;
  std::int64_t length;
};

// The best match at `scan` among the bucket of its seed (`h`): the longest, less what
// its jump from `expected` costs, so that of equal matches the nearest is taken. A length
// of 0 when there is none.
Candidate BestCandidate(Matcher* m, std::int64_t scan, std::uint64_t h, std::int64_t offset,
                        std::int64_t expected) {
  Candidate best{0, 0};
  if ((h & m->sampleMask) != 0) {
    return best;
  }
  const std::size_t first = static_cast<std::size_t>(h >> m->bucketShift) << kWaysLog;
  std::int64_t bestValue = 0;
  for (int way = 0; way < kWays; ++way) {
    const Slot slot = m->table[first + way];
    if (slot.position == kEmptySlot) {
      break;
    }
    const std::int64_t found = slot.position;
    if (slot.check != static_cast<std::uint32_t>(h) || found - scan == offset) {
      continue;
    }
    const std::int64_t length =
        ExactLength(&m->targetScan, scan, &m->sourceSeed, found, kCandidateLimit);
    const std::int64_t jump = found - expected;
    const std::int64_t value = 4 * length - NumberBytes((static_cast<std::uint64_t>(jump) << 1) ^
                                                        static_cast<std::uint64_t>(jump >> 63));
    if (length >= m->options.seedLength && value > bestValue) {
      bestValue = value;
      best = Candidate{found, length};
    }
  }
  if (best.length == kCandidateLimit) {
    best.length = ExactLength(&m->targetScan, scan, &m->sourceSeed, best.position, kMeasureLimit);
  }
  return best;
}

// ---- emitting ops -------------------------------------------------------------------

bool Emit(Matcher* m, ExtendedRunKind kind, std::int64_t at, std::int64_t length,
          const std::uint8_t* bytes) {
  if (m->stopped || length == 0) {
    return !m->stopped;
  }
  const ExtendedOp op{kind, at, static_cast<std::int32_t>(length), bytes};
  if (!m->sink.op(m->sink.context, op)) {
    m->stopped = true;
  }
  return !m->stopped;
}

void EmitLiteral(Matcher* m, std::int64_t at, std::int64_t length) {
  for (std::int64_t done = 0; done < length;) {
    const std::int64_t step = std::min(length - done, kChunk);
    if (!Emit(m, ExtendedRunKind::Literal, 0, step, ReadSpan(&m->targetEmit, at + done, step))) {
      return;
    }
    done += step;
  }
}

// Target [t, t + length) as the source's bytes from `o` plus differences.
void EmitAdd(Matcher* m, std::int64_t t, std::int64_t o, std::int64_t length) {
  for (std::int64_t done = 0; done < length;) {
    const std::int64_t step = std::min(length - done, kChunk);
    const std::uint8_t* p = ReadSpan(&m->targetEmit, t + done, step);
    const std::uint8_t* q = ReadSpan(&m->sourceEmit, o + done, step);
    for (std::int64_t i = 0; i < step; ++i) {
      m->difference[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p[i] - q[i]);
    }
    if (!Emit(m, ExtendedRunKind::Add, o + done, step, m->difference.data())) {
      return;
    }
    done += step;
  }
}

// Target [t, t + length) from the source at `o`: copies where long stretches are equal,
// adds around them.
void EmitMoved(Matcher* m, std::int64_t t, std::int64_t o, std::int64_t length) {
  std::int64_t addFrom = 0;
  std::int64_t i = 0;
  while (i < length && !m->stopped) {
    const std::int64_t run = ExactLength(&m->targetEmit, t + i, &m->sourceEmit, o + i, length - i);
    if (run >= m->options.copyMinimum) {
      EmitAdd(m, t + addFrom, o + addFrom, i - addFrom);
      Emit(m, ExtendedRunKind::Copy, o + i, run, nullptr);
      i += run;
      addFrom = i;
      continue;
    }
    i += run;
    // A run of differing bytes: a changed address differs in a byte or two, which the add
    // carries; a longer run is new text or data, which compresses better as it is.
    std::int64_t differ = 0;
    while (i + differ < length && differ < kLiteralRun &&
           ReadByte(&m->targetEmit, t + i + differ) != ReadByte(&m->sourceEmit, o + i + differ)) {
      ++differ;
    }
    if (differ < kLiteralRun) {
      i += differ;
      continue;
    }
    while (i + differ < length &&
           ReadByte(&m->targetEmit, t + i + differ) != ReadByte(&m->sourceEmit, o + i + differ)) {
      ++differ;
    }
    EmitAdd(m, t + addFrom, o + addFrom, i - addFrom);
    EmitLiteral(m, t + i, differ);
    i += differ;
    addFrom = i;
  }
  EmitAdd(m, t + addFrom, o + addFrom, length - addFrom);
}

// ---- the scan -----------------------------------------------------------------------

// The region being built: target bytes from `scan` on are made from the source at
// `scan + offset`, an extension of the last match.
struct Region {
  std::int64_t lastScan;  // where the region begins in the target
  std::int64_t lastPos;   // and in the source
  std::int64_t offset;    // displacement of the match that opened it
};

// How far the region reaches forward over [lastScan, until): the length that gets the
// most bytes right for those it covers (bsdiff's 2 x agreed - length).
std::int64_t ForwardReach(Matcher* m, const Region& region, std::int64_t until) {
  const std::int64_t limit = std::min(until - region.lastScan, m->source->size - region.lastPos);
  std::int64_t agreed = 0;
  std::int64_t best = 0;
  std::int64_t reach = 0;
  for (std::int64_t done = 0; done < limit;) {
    const std::int64_t step = std::min(limit - done, kChunk);
    const std::uint8_t* p = ReadSpan(&m->targetEmit, region.lastScan + done, step);
    const std::uint8_t* q = ReadSpan(&m->sourceEmit, region.lastPos + done, step);
    for (std::int64_t i = 0; i < step; ++i) {
      agreed += p[i] == q[i];
      const std::int64_t length = done + i + 1;
      if (2 * agreed - length > 2 * best - reach) {
        best = agreed;
        reach = length;
      }
    }
    done += step;
  }
  return reach;
}

// How far the match at (scan, pos) reaches backward, not below `floor` in the target.
std::int64_t BackwardReach(Matcher* m, std::int64_t scan, std::int64_t pos, std::int64_t floor) {
  const std::int64_t limit = std::min(scan - floor, pos);
  std::int64_t agreed = 0;
  std::int64_t best = 0;
  std::int64_t reach = 0;
  for (std::int64_t i = 1; i <= limit; ++i) {
    agreed += ReadByte(&m->targetScan, scan - i, true) == ReadByte(&m->sourceSeed, pos - i, true);
    if (2 * agreed - i > 2 * best - reach) {
      best = agreed;
      reach = i;
    }
  }
  return reach;
}

// A new match at (scan, pos): closes the region before it and opens one at the match,
// reaching back as far as it agrees. The region reaches forward at most to `until`, the
// match back at most to `floor`.
void Switch(Matcher* m, Region* region, std::int64_t scan, std::int64_t pos, std::int64_t until,
            std::int64_t floor) {
  std::int64_t forward = ForwardReach(m, *region, until);
  std::int64_t backward = BackwardReach(m, scan, pos, floor);
  if (region->lastScan + forward > scan - backward) {
    // Both claim the bytes between: split where the old region's agreement, counted up,
    // is ahead of the new one's by the most.
    const std::int64_t overlap = region->lastScan + forward - (scan - backward);
    std::int64_t balance = 0;
    std::int64_t best = 0;
    std::int64_t split = 0;
    for (std::int64_t i = 0; i < overlap; ++i) {
      const std::int64_t t = region->lastScan + forward - overlap + i;
      balance += ReadByte(&m->targetEmit, t) ==
                 ReadByte(&m->sourceEmit, region->lastPos + forward - overlap + i);
      balance -= ReadByte(&m->targetScan, scan - backward + i) ==
                 ReadByte(&m->sourceSeed, pos - backward + i);
      if (balance > best) {
        best = balance;
        split = i + 1;
      }
    }
    forward += split - overlap;
    backward -= split;
  }
  EmitMoved(m, region->lastScan, region->lastPos, forward);
  EmitLiteral(m, region->lastScan + forward, scan - backward - (region->lastScan + forward));
  region->lastScan = scan - backward;
  region->lastPos = pos - backward;
  region->offset = pos - scan;
}

// How many target bytes of [from, to) the displacement `offset` gets right.
std::int64_t Agreement(Matcher* m, std::int64_t from, std::int64_t to, std::int64_t offset) {
  std::int64_t agreed = 0;
  for (std::int64_t t = std::max(from, -offset); t < to && t + offset < m->source->size; ++t) {
    agreed += ReadByte(&m->targetScan, t) == ReadByte(&m->sourceScan, t + offset);
  }
  return agreed;
}

void Finish(Matcher* m, const Region& region) {
  const std::int64_t newSize = m->target->size;
  const std::int64_t forward = ForwardReach(m, region, newSize);
  EmitMoved(m, region.lastScan, region.lastPos, forward);
  EmitLiteral(m, region.lastScan + forward, newSize - region.lastScan - forward);
}

// Whether a match found elsewhere is worth the ops that go there and back. A long exact
// match is, and one that jumps little may be shorter: a far jump costs its op four or
// five bytes. A short one is where its displacement keeps agreeing after it, as moved code
// does between its changed addresses; a few equal bytes of text that happen to stand far
// away too cost more in ops than they save.
bool WorthASwitch(Matcher* m, std::int64_t scan, std::int64_t pos, std::int64_t length,
                  std::int64_t expected) {
  const std::int64_t jump = pos - expected;
  const int jumpBytes =
      NumberBytes((static_cast<std::uint64_t>(jump) << 1) ^ static_cast<std::uint64_t>(jump >> 63));
  if (length >= kSwitchBase + kSwitchPerJumpByte * jumpBytes) {
    return true;
  }
  const std::int64_t from = scan + length;
  const std::int64_t span =
      std::min({kAgreementSpan, m->target->size - from, m->source->size - (pos + length)});
  if (span < kAgreementSpan / 2) {
    return false;
  }
  std::int64_t agreed = 0;
  for (std::int64_t i = 0; i < span; ++i) {
    agreed += ReadByte(&m->targetScan, from + i) == ReadByte(&m->sourceSeed, pos + length + i);
  }
  return 2 * agreed >= span;
}

void Report(Matcher* m, std::int64_t done) {
  if (m->sink.progress != nullptr && done >= m->nextProgress) {
    m->sink.progress(m->sink.context, done);
    m->nextProgress = done + kProgressStep;
  }
}

void Scan(Matcher* m) {
  const std::int64_t newSize = m->target->size;
  const std::int64_t oldSize = m->source->size;
  const int seed = m->options.seedLength;
  Region region{0, 0, 0};
  std::int64_t scan = 0;
  // End of the last stretch the region's displacement got exactly right.
  std::int64_t agreedEnd = 0;
  // The bytes the displacement gets right in [scan, scoreEnd).
  std::int64_t score = 0;
  std::int64_t scoreEnd = 0;
  auto agrees = [&](std::int64_t t) {
    const std::int64_t o = t + region.offset;
    return o >= 0 && o < oldSize && ReadByte(&m->targetScan, t) == ReadByte(&m->sourceScan, o);
  };
  // Moves the scan to `to`, all of whose bytes the displacement got right (`exact`), or
  // one byte on.
  auto advance = [&](std::int64_t to, bool exact) {
    if (scoreEnd <= to) {
      score = 0;
      scoreEnd = to;
    } else if (exact) {
      score -= to - scan;
    } else {
      score -= agrees(scan);
    }
    scan = to;
  };

  while (scan < newSize && !m->stopped && !m->failed) {
    Report(m, scan);
    const std::int64_t o = scan + region.offset;
    if (o >= 0 && o < oldSize && agrees(scan)) {
      const std::int64_t run = ExactLength(&m->targetScan, scan, &m->sourceScan, o, kMeasureLimit);
      if (run >= 8 || scan + run == newSize) {
        if (scan - agreedEnd > kResumeGap &&
            2 * Agreement(m, agreedEnd, scan, region.offset) < scan - agreedEnd) {
          Switch(m, &region, scan, o, agreedEnd, agreedEnd);
        }
        advance(scan + run, true);
        agreedEnd = scan;
        continue;
      }
    }
    if (scan + seed <= newSize) {
      // The slot of a position a little ahead is fetched while this one is looked at: the
      // scan mostly moves on by one where it looks, and the table is far larger than a cache.
      if (scan + kPrefetchAhead + seed <= newSize) {
        const std::uint64_t ahead =
            SeedHash(ReadSpan(&m->targetScan, scan + kPrefetchAhead, seed), seed);
        if ((ahead & m->sampleMask) == 0) {
          __builtin_prefetch(
              &m->table[static_cast<std::size_t>(ahead >> m->bucketShift) << kWaysLog]);
        }
      }
      const std::uint64_t h = SeedHash(ReadSpan(&m->targetScan, scan, seed), seed);
      const Candidate candidate = BestCandidate(m, scan, h, region.offset, scan + region.offset);
      if (candidate.length > 0) {
        const std::int64_t pos = candidate.position;
        const std::int64_t length = candidate.length;
        if (length >= seed) {
          while (scoreEnd < scan + length) {
            score += agrees(scoreEnd++);
          }
          if (length > score + kSwitchMargin &&
              WorthASwitch(m, scan, pos, length, scan + region.offset)) {
            Switch(m, &region, scan, pos, scan, region.lastScan);
            scan += length;
            score = 0;
            scoreEnd = scan;
            agreedEnd = scan;
            continue;
          }
        }
      }
    }
    advance(scan + 1, false);
  }
  if (!m->stopped && !m->failed) {
    Finish(m, region);
  }
}

}  // namespace

MatchResult MatchMoves(const ByteSource& source, const ByteSource& target,
                       const MatchOptions& options, const MatchSink& sink) {
  Matcher m{};
  m.source = &source;
  m.target = &target;
  m.options = options;
  m.options.seedLength = std::max(8, std::min(32, options.seedLength));
  m.options.copyMinimum = std::max(1, options.copyMinimum);
  m.sink = sink;
  m.failed = false;
  m.stopped = false;
  m.nextProgress = 0;
  m.difference.resize(static_cast<std::size_t>(kChunk));
  OpenSourceReader(&m.targetScan, target, options.window, &m.failed);
  OpenSourceReader(&m.targetEmit, target, options.window, &m.failed);
  OpenSourceReader(&m.sourceScan, source, options.window, &m.failed);
  OpenSourceReader(&m.sourceSeed, source, options.window, &m.failed);
  OpenSourceReader(&m.sourceEmit, source, options.window, &m.failed);
  BuildIndex(&m);
  Scan(&m);
  if (m.failed) {
    return MatchResult::ReadFailed;
  }
  if (m.stopped) {
    return MatchResult::Stopped;
  }
  if (sink.progress != nullptr) {
    sink.progress(sink.context, target.size);
  }
  return MatchResult::Done;
}

MatchResult MatchInPlace(const ByteSource& source, const ByteSource& target,
                         const MatchSink& sink) {
  Matcher m{};
  m.source = &source;
  m.target = &target;
  m.sink = sink;
  m.failed = false;
  m.stopped = false;
  m.nextProgress = 0;
  OpenSourceReader(&m.targetScan, target, kInPlaceWindow, &m.failed);
  OpenSourceReader(&m.sourceScan, source, kInPlaceWindow, &m.failed);
  OpenSourceReader(&m.targetEmit, target, kInPlaceWindow, &m.failed);
  const std::int64_t newSize = target.size;
  const std::int64_t common = std::min(source.size, newSize);
  std::int64_t literalFrom = 0;
  std::int64_t at = 0;
  while (at < common && !m.stopped && !m.failed) {
    Report(&m, at);
    const std::int64_t run = ExactLength(&m.targetScan, at, &m.sourceScan, at, common - at);
    if (run > kInPlaceCopyMinimum) {
      EmitLiteral(&m, literalFrom, at - literalFrom);
      Emit(&m, ExtendedRunKind::Copy, at, run, nullptr);
      literalFrom = at + run;
    }
    // On past the equal run and the byte that ends it.
    at += run + 1;
  }
  if (!m.stopped && !m.failed) {
    EmitLiteral(&m, literalFrom, newSize - literalFrom);
  }
  if (m.failed) {
    return MatchResult::ReadFailed;
  }
  if (m.stopped) {
    return MatchResult::Stopped;
  }
  if (sink.progress != nullptr) {
    sink.progress(sink.context, newSize);
  }
  return MatchResult::Done;
}
