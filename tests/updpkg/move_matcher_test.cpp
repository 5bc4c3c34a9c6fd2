// The matcher as a pure function: for old and new bytes made of moves, edits, inserts,
// deletions and shifted addresses, its ops must rebuild the new bytes exactly, from the
// whole files in memory and through small read windows alike; and it must find what moved
// rather than give it literally.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "tests/support/temp_folder.h"
#include "tools/builder/move_matcher.h"

namespace {

// The ops a sink took, with copies of their bytes (valid only during the call).
struct Taken {
  std::vector<ExtendedOp> ops;
  std::vector<Bytes> bytes;
  int stopAfter = -1;  // the sink says stop after this many ops (-1: never)
};

bool Take(void* context, const ExtendedOp& op) {
  auto* taken = static_cast<Taken*>(context);
  taken->ops.push_back(op);
  taken->bytes.emplace_back(op.bytes != nullptr ? Bytes(op.bytes, op.bytes + op.length) : Bytes());
  return taken->stopAfter < 0 || static_cast<int>(taken->ops.size()) < taken->stopAfter;
}

struct Rebuilt {
  Bytes target;
  std::string problem;  // empty: every op well formed
  std::int64_t literal = 0;
  std::int64_t copied = 0;
  std::int64_t added = 0;
  std::int64_t nonZeroAdds = 0;
};

// What the ops make from `old`, as the restorer would make it.
Rebuilt Apply(const Bytes& old, const Taken& taken) {
  Rebuilt out;
  for (std::size_t i = 0; i < taken.ops.size(); ++i) {
    const ExtendedOp& op = taken.ops[i];
    if (op.length <= 0) {
      out.problem = "an op of length " + std::to_string(op.length);
      return out;
    }
    if (op.kind == ExtendedRunKind::Literal) {
      out.target.insert(out.target.end(), taken.bytes[i].begin(), taken.bytes[i].end());
      out.literal += op.length;
      continue;
    }
    if (op.at < 0 || op.at + op.length > static_cast<std::int64_t>(old.size())) {
      out.problem = "an op reaches outside the old file at " + std::to_string(op.at);
      return out;
    }
    for (std::int32_t k = 0; k < op.length; ++k) {
      const std::uint8_t base = old[static_cast<std::size_t>(op.at + k)];
      if (op.kind == ExtendedRunKind::Copy) {
        out.target.push_back(base);
      } else {
        const std::uint8_t difference = taken.bytes[i][static_cast<std::size_t>(k)];
        out.nonZeroAdds += difference != 0;
        out.target.push_back(static_cast<std::uint8_t>(base + difference));
      }
    }
    (op.kind == ExtendedRunKind::Copy ? out.copied : out.added) += op.length;
  }
  return out;
}

// A source read through the callback only, as a file too large to hold is; it can be made
// to fail from a given read on.
struct WindowedFile {
  const Bytes* bytes;
  int reads = 0;
  int failFrom = -1;
};

bool ReadWindow(void* context, std::int64_t at, std::uint8_t* buffer, std::int32_t length) {
  auto* file = static_cast<WindowedFile*>(context);
  if (file->failFrom >= 0 && file->reads >= file->failFrom) {
    return false;
  }
  ++file->reads;
  if (at < 0 || length < 0 || at + length > static_cast<std::int64_t>(file->bytes->size())) {
    ADD_FAILURE() << "a read outside the file: " << at << " + " << length;
    return false;
  }
  std::memcpy(buffer, file->bytes->data() + at, static_cast<std::size_t>(length));
  return true;
}

ByteSource Windowed(WindowedFile* file) {
  return ByteSource{static_cast<std::int64_t>(file->bytes->size()), nullptr, &ReadWindow, file};
}

// Old bytes with what a program has: stretches of random bytes, repeated motifs (false
// leads for the seeds) and runs of zeros.
Bytes OldBytes(std::mt19937* rng, std::size_t size) {
  Bytes old;
  const Bytes motif = PatternBytes(48, (*rng)());
  while (old.size() < size) {
    const std::uint32_t kind = (*rng)() % 6;
    const std::size_t length = 1 + (*rng)() % 3000;
    if (kind == 0) {
      old.insert(old.end(), motif.begin(), motif.begin() + std::min<std::size_t>(length, 48));
    } else if (kind == 1) {
      old.insert(old.end(), length, 0);
    } else {
      const Bytes random = PatternBytes(length, (*rng)());
      old.insert(old.end(), random.begin(), random.end());
    }
  }
  old.resize(size);
  return old;
}

// New bytes made of pieces of the old: blocks taken where they stood or from anywhere,
// blocks whose every few bytes shifted by a constant (moved code, its addresses changed),
// blocks with bytes edited, new bytes, and old stretches left out.
Bytes NewBytes(std::mt19937* rng, const Bytes& old) {
  Bytes out;
  std::size_t cursor = 0;  // where the old file is being followed
  const int pieces = 4 + static_cast<int>((*rng)() % 40);
  for (int piece = 0; piece < pieces; ++piece) {
    const std::size_t length = 1 + (*rng)() % 20000;
    const std::uint32_t kind = (*rng)() % 7;
    const std::size_t from =
        kind <= 1 ? cursor : (old.empty() ? 0 : (*rng)() % old.size());  // on, or moved
    const std::size_t end = std::min(old.size(), from + length);
    Bytes block(old.begin() + static_cast<std::ptrdiff_t>(std::min(from, old.size())),
                old.begin() + static_cast<std::ptrdiff_t>(end));
    switch (kind) {
      case 2: {  // moved, and every 16th byte shifted as an address would be
        const std::uint8_t shift = static_cast<std::uint8_t>(1 + (*rng)() % 200);
        for (std::size_t i = 5; i < block.size(); i += 16) {
          block[i] = static_cast<std::uint8_t>(block[i] + shift);
        }
        break;
      }
      case 3:  // moved, with a few bytes edited
        for (int k = 0; k < 4 && !block.empty(); ++k) {
          block[(*rng)() % block.size()] ^= static_cast<std::uint8_t>(1 + (*rng)() % 255);
        }
        break;
      case 4:  // new bytes
        block = PatternBytes(1 + (*rng)() % 3000, (*rng)());
        break;
      case 5:  // an old stretch left out: nothing of it comes
        block.clear();
        break;
      default:
        break;
    }
    out.insert(out.end(), block.begin(), block.end());
    cursor = std::min(old.size(), (kind <= 1 || kind == 5 ? from : end) + length);
  }
  return out;
}

struct MatchCase {
  const char* name;
  bool windowed;  // both files through read windows, else whole in memory
  int tableBits;  // 12: far fewer slots than positions, so positions are sampled
  int seedLength;
};

void PrintTo(const MatchCase& c, std::ostream* out) {
  *out << c.name;
}

class MatcherRebuilds : public testing::TestWithParam<MatchCase> {};

TEST_P(MatcherRebuilds, RandomMovesEditsAndInsertsComeOutExactly) {
  const MatchCase& c = GetParam();
  std::mt19937 rng(20260 + static_cast<std::uint32_t>(c.tableBits * 100 + c.seedLength));
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t size = round % 10 == 0 ? rng() % 64 : 1000 + rng() % 300000;
    const Bytes old = OldBytes(&rng, size);
    const Bytes target = round % 10 == 5 ? Bytes() : NewBytes(&rng, old);
    WindowedFile oldFile{&old};
    WindowedFile newFile{&target};
    const ByteSource source = c.windowed ? Windowed(&oldFile) : MemorySource(old.data(), size);
    const ByteSource made =
        c.windowed ? Windowed(&newFile) : MemorySource(target.data(), target.size());
    MatchOptions options;
    options.tableBits = c.tableBits;
    options.seedLength = c.seedLength;
    options.window = 1;  // the smallest window there is
    Taken taken;
    ASSERT_EQ(MatchMoves(source, made, options, MatchSink{&Take, nullptr, &taken}),
              MatchResult::Done);
    const Rebuilt rebuilt = Apply(old, taken);
    ASSERT_EQ(rebuilt.problem, "");
    ASSERT_EQ(rebuilt.target.size(), target.size());
    ASSERT_TRUE(rebuilt.target == target);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, MatcherRebuilds,
                         testing::Values(MatchCase{"Memory", false, 24, 16},
                                         MatchCase{"Windows", true, 24, 16},
                                         MatchCase{"SampledMemory", false, 12, 8},
                                         MatchCase{"SampledWindows", true, 12, 32}),
                         [](const testing::TestParamInfo<MatchCase>& param) {
                           return std::string(param.param.name);
                         });

// Blocks of the old file in another order: everything is there, nothing is literal.
TEST(Matcher, FindsBlocksThatMoved) {
  const Bytes old = PatternBytes(256 * 1024, 7);
  std::vector<std::size_t> order(16);
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  Bytes target;
  for (const std::size_t block : order) {
    target.insert(target.end(), old.begin() + static_cast<std::ptrdiff_t>(block * 16384),
                  old.begin() + static_cast<std::ptrdiff_t>(block * 16384 + 16384));
  }
  for (const bool windowed : {false, true}) {
    SCOPED_TRACE(windowed ? "windows" : "memory");
    WindowedFile oldFile{&old};
    WindowedFile newFile{&target};
    MatchOptions options;
    options.tableBits = windowed ? 14 : 24;  // sampled through windows
    Taken taken;
    ASSERT_EQ(MatchMoves(windowed ? Windowed(&oldFile) : MemorySource(old.data(), old.size()),
                         windowed ? Windowed(&newFile) : MemorySource(target.data(), target.size()),
                         options, MatchSink{&Take, nullptr, &taken}),
              MatchResult::Done);
    const Rebuilt rebuilt = Apply(old, taken);
    ASSERT_TRUE(rebuilt.target == target);
    EXPECT_EQ(rebuilt.literal, 0);
    EXPECT_EQ(rebuilt.nonZeroAdds, 0);
    // One copy for each block, or a few more where a block's edge is found late.
    EXPECT_LE(taken.ops.size(), 3 * order.size());
  }
}

// Code that moved behind an insertion, its addresses all shifted by the insertion's
// length: the differences are zero but for the addresses' bytes, and the inserted bytes
// are the only literal ones.
TEST(Matcher, ShiftedAddressesBecomeAddsOfMostlyZeros) {
  const std::size_t instructions = 8192;
  Bytes old;
  Bytes shifted;
  const Bytes random = PatternBytes(instructions * 12, 11);
  for (std::size_t i = 0; i < instructions; ++i) {
    // An instruction: 12 bytes of opcode and operands, then a 4-byte address.
    const std::uint32_t address = 0x401000 + static_cast<std::uint32_t>(i * 16);
    const std::uint32_t moved = address + 700;
    old.insert(old.end(), random.begin() + static_cast<std::ptrdiff_t>(i * 12),
               random.begin() + static_cast<std::ptrdiff_t>(i * 12 + 12));
    shifted.insert(shifted.end(), random.begin() + static_cast<std::ptrdiff_t>(i * 12),
                   random.begin() + static_cast<std::ptrdiff_t>(i * 12 + 12));
    for (int k = 0; k < 4; ++k) {
      old.push_back(static_cast<std::uint8_t>(address >> (8 * k)));
      shifted.push_back(static_cast<std::uint8_t>(moved >> (8 * k)));
    }
  }
  Bytes target = PatternBytes(700, 12);
  target.insert(target.end(), shifted.begin(), shifted.end());
  Taken taken;
  ASSERT_EQ(
      MatchMoves(MemorySource(old.data(), old.size()), MemorySource(target.data(), target.size()),
                 MatchOptions{}, MatchSink{&Take, nullptr, &taken}),
      MatchResult::Done);
  const Rebuilt rebuilt = Apply(old, taken);
  ASSERT_TRUE(rebuilt.target == target);
  EXPECT_LE(rebuilt.literal, 700 + 64);
  EXPECT_GE(rebuilt.added + rebuilt.copied, static_cast<std::int64_t>(shifted.size()) - 64);
  // The differences are the bytes of the addresses that changed, no more.
  std::int64_t changed = 0;
  for (std::size_t i = 0; i < old.size(); ++i) {
    changed += old[i] != shifted[i];
  }
  EXPECT_LE(rebuilt.nonZeroAdds, changed);
  EXPECT_LT(taken.ops.size(), instructions / 8);
}

TEST(Matcher, StopsWhenTheSinkSaysSo) {
  const Bytes old = PatternBytes(100000, 1);
  const Bytes target = PatternBytes(100000, 2);  // nothing alike: literal chunks
  Taken taken;
  taken.stopAfter = 2;
  EXPECT_EQ(
      MatchMoves(MemorySource(old.data(), old.size()), MemorySource(target.data(), target.size()),
                 MatchOptions{}, MatchSink{&Take, nullptr, &taken}),
      MatchResult::Stopped);
  EXPECT_EQ(taken.ops.size(), 2u);
}

TEST(Matcher, SaysSoWhenASourceCannotBeRead) {
  const Bytes old = PatternBytes(300000, 1);
  Bytes target = old;
  std::rotate(target.begin(), target.begin() + 100000, target.end());
  for (const bool oldFails : {true, false}) {
    WindowedFile oldFile{&old};
    WindowedFile newFile{&target};
    // Each file is read once by each of its readers (three of the old, two of the new).
    (oldFails ? oldFile : newFile).failFrom = oldFails ? 2 : 1;
    Taken taken;
    EXPECT_EQ(MatchMoves(Windowed(&oldFile), Windowed(&newFile), MatchOptions{},
                         MatchSink{&Take, nullptr, &taken}),
              MatchResult::ReadFailed);
    Taken inPlace;
    if (!oldFails) {
      EXPECT_EQ(
          MatchInPlace(Windowed(&oldFile), Windowed(&newFile), MatchSink{&Take, nullptr, &inPlace}),
          MatchResult::ReadFailed);
    }
  }
}

// A file changed in place: copies stay where they are, and the changed bytes, the grown
// tail, or nothing of a cut one are literal.
TEST(MatcherInPlace, CopiesOnlyWhereTheBytesStand) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Bytes old = PatternBytes(rng() % 200000, rng());
    Bytes target = old;
    for (int edit = 0; edit < 20 && !target.empty(); ++edit) {
      const std::size_t at = rng() % target.size();
      for (std::size_t i = at; i < std::min(target.size(), at + 1 + rng() % 30); ++i) {
        target[i] = static_cast<std::uint8_t>(rng());
      }
    }
    if (round % 3 == 1) {
      const Bytes tail = PatternBytes(rng() % 5000, rng());
      target.insert(target.end(), tail.begin(), tail.end());
    } else if (round % 3 == 2) {
      target.resize(target.size() / 2);
    }
    WindowedFile oldFile{&old};
    WindowedFile newFile{&target};
    const bool windowed = round % 2 == 0;
    Taken taken;
    ASSERT_EQ(
        MatchInPlace(windowed ? Windowed(&oldFile) : MemorySource(old.data(), old.size()),
                     windowed ? Windowed(&newFile) : MemorySource(target.data(), target.size()),
                     MatchSink{&Take, nullptr, &taken}),
        MatchResult::Done);
    const Rebuilt rebuilt = Apply(old, taken);
    ASSERT_EQ(rebuilt.problem, "");
    ASSERT_TRUE(rebuilt.target == target);
    std::int64_t position = 0;
    for (const ExtendedOp& op : taken.ops) {
      EXPECT_NE(op.kind, ExtendedRunKind::Add);
      if (op.kind == ExtendedRunKind::Copy) {
        EXPECT_EQ(op.at, position);
      }
      position += op.length;
    }
    EXPECT_LE(rebuilt.literal, static_cast<std::int64_t>(20 * 40 + 5000));
  }
}

}  // namespace
