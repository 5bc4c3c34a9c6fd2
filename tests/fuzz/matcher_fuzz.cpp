// The builder's matcher and the positional ops over windows, fed old and new bytes made
// from the input: the new bytes are pieces of the old (moved, shifted, edited) and of the
// input itself, so that there is something to find. Whatever the matcher finds, its ops
// must rebuild the new bytes exactly and stay inside the old file; the windowed positional
// ops must be the whole images' to the byte.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/builder/move_matcher.h"
#include "tools/builder/positional_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "fuzz_matcher: %s\n", what);
  std::abort();
}

struct Taken {
  const Bytes* old;
  Bytes made;
};

bool Take(void* context, const ExtendedOp& op) {
  auto* taken = static_cast<Taken*>(context);
  if (op.length <= 0) {
    Finding("an op of no length");
  }
  if (op.kind == ExtendedRunKind::Literal) {
    taken->made.insert(taken->made.end(), op.bytes, op.bytes + op.length);
    return true;
  }
  if (op.at < 0 || op.at + op.length > static_cast<std::int64_t>(taken->old->size())) {
    Finding("a copy or add outside the old file");
  }
  for (std::int32_t i = 0; i < op.length; ++i) {
    const std::uint8_t base = (*taken->old)[static_cast<std::size_t>(op.at + i)];
    taken->made.push_back(
        op.kind == ExtendedRunKind::Copy ? base : static_cast<std::uint8_t>(base + op.bytes[i]));
  }
  return true;
}

bool ReadBytes(void* context, std::int64_t at, std::uint8_t* buffer, std::int32_t length) {
  const Bytes& bytes = *static_cast<const Bytes*>(context);
  if (at < 0 || length < 0 || at + length > static_cast<std::int64_t>(bytes.size())) {
    Finding("a read outside the file");
  }
  std::memcpy(buffer, bytes.data() + at, static_cast<std::size_t>(length));
  return true;
}

ByteSource Source(const Bytes* bytes, bool windowed) {
  return windowed ? ByteSource{static_cast<std::int64_t>(bytes->size()), nullptr, &ReadBytes,
                               const_cast<Bytes*>(bytes)}
                  : MemorySource(bytes->data(), static_cast<std::int64_t>(bytes->size()));
}

bool Append(void* context, const std::uint8_t* bytes, std::size_t length) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), bytes, bytes + length);
  return true;
}

// Reads the input front to back; past its end every number is 0.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint32_t Number(int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value = value << 8 | (at < size ? data[at++] : 0);
    }
    return value;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const std::uint32_t mode = in.Number(1);
  MatchOptions options;
  options.seedLength = 8 + static_cast<int>(mode % 25);
  options.tableBits = (mode & 0x80) != 0 ? 10 : 16;
  const bool windowed = (mode & 0x40) != 0;
  // The old file: the input's first part, repeated to a length the input chooses, so that
  // it reaches beyond a read window.
  const std::size_t seedBytes =
      std::min<std::size_t>(in.Number(1) + 1, size - std::min(size, in.at));
  Bytes old(data + in.at, data + in.at + seedBytes);
  in.at += seedBytes;
  const std::size_t oldSize = in.Number(2) * 8;
  while (!old.empty() && old.size() < oldSize) {
    old.push_back(static_cast<std::uint8_t>(old[old.size() % seedBytes] + old.size() / seedBytes));
  }
  // The new file: pieces, each of the old file (somewhere, shifted or not) or of the input.
  Bytes target;
  for (int piece = 0; piece < 16 && in.at < size; ++piece) {
    const std::uint32_t how = in.Number(1);
    const std::size_t length = in.Number(2) % 70000;
    const std::size_t from = old.empty() ? 0 : in.Number(3) % old.size();
    if ((how & 3) == 3 || old.empty()) {
      const std::size_t take = std::min(length % 512, size - in.at);
      target.insert(target.end(), data + in.at, data + in.at + take);
      in.at += take;
      continue;
    }
    const std::size_t end = std::min(old.size(), from + length);
    const std::size_t start = target.size();
    target.insert(target.end(), old.begin() + static_cast<std::ptrdiff_t>(from),
                  old.begin() + static_cast<std::ptrdiff_t>(end));
    if ((how & 3) == 1) {  // every so often a byte shifted, as a moved address is
      for (std::size_t i = start + (how >> 4); i < target.size(); i += 4 + (how >> 2) % 29) {
        target[i] = static_cast<std::uint8_t>(target[i] + (how | 1));
      }
    }
  }

  Taken moves{&old, {}};
  if (MatchMoves(Source(&old, windowed), Source(&target, windowed), options,
                 MatchSink{&Take, nullptr, &moves}) != MatchResult::Done ||
      moves.made != target) {
    Finding("MatchMoves does not rebuild the new bytes");
  }
  Taken inPlace{&old, {}};
  if (MatchInPlace(Source(&old, windowed), Source(&target, windowed),
                   MatchSink{&Take, nullptr, &inPlace}) != MatchResult::Done ||
      inPlace.made != target) {
    Finding("MatchInPlace does not rebuild the new bytes");
  }
  for (const int block : {8, 1}) {
    const DeltaInput input{target.data(), static_cast<std::int64_t>(target.size()), old.data(),
                           static_cast<std::int64_t>(old.size()), true};
    Bytes expected;
    (block == 8 ? BuildBlockOps : BuildByteOps)(input, DeltaProgress{nullptr, nullptr}, &expected);
    const PositionalSources sources{Source(&target, true), Source(&old, true), true, block, 1};
    Bytes streamed;
    PositionalMeasure measure;
    MeasurePositionalOps(sources, 1 << 20, DeltaProgress{nullptr, nullptr}, &measure);
    if (!StreamPositionalOps(sources, &Append, &streamed) || streamed != expected ||
        measure.streamLength != static_cast<std::int64_t>(expected.size())) {
      Finding("the windowed positional ops differ from the whole images'");
    }
  }
  return 0;
}
