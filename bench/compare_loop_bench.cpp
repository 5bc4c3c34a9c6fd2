// updpkg's positional compare against memcmp of the same 64 MiB: the op builders walk
// the old and the new image side by side, so memcmp is the speed they could reach.
// Each iteration times both on the same bytes; the counter vs_memcmp is memcmp's time
// over the builder's (1.0: as fast as memcmp).
//
// Argument 0: the images are equal (one copy op, the compare alone). Argument 1: a few
// bytes differ every 64 KiB, as in a file whose strings were replaced in place; each
// difference ends a run and starts an op, and memcmp is then run to the first difference
// again and again, as a compare built on it would have to.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/builder/delta_build.h"

namespace {

constexpr std::size_t kImageSize = std::size_t{64} << 20;
constexpr std::size_t kEditStep = 64 * 1024;

struct Images {
  std::vector<std::uint8_t> oldBytes;
  std::vector<std::uint8_t> newBytes;
};

Images MakeImages(bool edited) {
  Images images;
  images.oldBytes.resize(kImageSize);
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  for (std::size_t i = 0; i < kImageSize; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(images.oldBytes.data() + i, &state, 8);
  }
  images.newBytes = images.oldBytes;
  if (edited) {
    for (std::size_t i = 777; i + 40 < kImageSize; i += kEditStep) {
      for (std::size_t k = 0; k < 40; ++k) {
        images.newBytes[i + k] ^= 0x5A;
      }
    }
  }
  return images;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// memcmp run after run, as far as each first difference: what finding the equal runs
// with memcmp would cost.
std::size_t MemcmpRuns(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
  std::size_t runs = 0;
  std::size_t at = 0;
  while (at < size) {
    // Differences are sparse, so look a 64 KiB step at a time and narrow down in 8s.
    std::size_t step = size - at < kEditStep ? size - at : kEditStep;
    if (std::memcmp(a + at, b + at, step) == 0) {
      at += step;
      continue;
    }
    while (step > 8 && std::memcmp(a + at, b + at, 8) == 0) {
      at += 8;
      step -= 8;
    }
    ++runs;
    at += 8;
  }
  return runs;
}

void CompareAgainstMemcmp(benchmark::State& state, bool blocks) {
  const Images images = MakeImages(state.range(0) != 0);
  const DeltaInput input{images.newBytes.data(), static_cast<std::int64_t>(kImageSize),
                         images.oldBytes.data(), static_cast<std::int64_t>(kImageSize), true};
  std::vector<std::uint8_t> stream;
  double buildSeconds = 0;
  double memcmpSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (blocks) {
      BuildBlockOps(input, DeltaProgress{nullptr, nullptr}, &stream);
    } else {
      BuildByteOps(input, DeltaProgress{nullptr, nullptr}, &stream);
    }
    benchmark::DoNotOptimize(stream.data());
    const auto built = std::chrono::steady_clock::now();
    const std::size_t runs = MemcmpRuns(images.newBytes.data(), images.oldBytes.data(), kImageSize);
    benchmark::DoNotOptimize(runs);
    const auto compared = std::chrono::steady_clock::now();
    buildSeconds += Seconds(built - start);
    memcmpSeconds += Seconds(compared - built);
    state.SetIterationTime(Seconds(built - start));
  }
  const OpStreamStats stats = CountOps(stream.data(), static_cast<std::int64_t>(stream.size()));
  if (stats.copiedBytes + stats.literalBytes < static_cast<std::int64_t>(kImageSize)) {
    state.SkipWithError("the op stream does not cover the image");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kImageSize));
  state.counters["ops"] = stats.ops;
  state.counters["vs_memcmp"] = buildSeconds > 0 ? memcmpSeconds / buildSeconds : 0;
}

void BM_CompareLoopBlock8(benchmark::State& state) {
  CompareAgainstMemcmp(state, true);
}
void BM_CompareLoopBlock1(benchmark::State& state) {
  CompareAgainstMemcmp(state, false);
}
BENCHMARK(BM_CompareLoopBlock8)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareLoopBlock1)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Memcmp(benchmark::State& state) {
  const Images images = MakeImages(false);
  for (auto _ : state) {
    const int result = std::memcmp(images.newBytes.data(), images.oldBytes.data(), kImageSize);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kImageSize));
}
BENCHMARK(BM_Memcmp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
