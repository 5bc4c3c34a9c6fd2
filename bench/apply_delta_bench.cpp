// ApplyDelta against memcpy of the same size: a 64 MiB target rebuilt from copy and
// literal runs that alternate. Each iteration times both on the same bytes, and the
// counter vs_memcpy is memcpy's time over ApplyDelta's: 1.0 is memory speed, and the
// goal is at least 0.8 for runs of a few KiB.
//
// Positional deltas suit files changed in place; the runs here stand for such a file,
// not for a recompiled program, whose bytes mostly move and would all be literal.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "package/apply_delta.h"
#include "package/package_format.h"

namespace {

constexpr std::int32_t kTargetSize = 64 * 1024 * 1024;

void PutInt32(std::vector<std::uint8_t>* bytes, std::size_t at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    (*bytes)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

void FillPattern(std::uint8_t* bytes, std::size_t size, std::uint32_t seed) {
  std::uint32_t state = seed * 2654435761u + 1u;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<std::uint8_t>(state >> 24);
  }
}

// Copy runs of copyRun bytes and literal runs of literalRun bytes, alternating, until
// the output reaches the target size exactly.
std::vector<std::uint8_t> MixedOps(std::int32_t copyRun, std::int32_t literalRun) {
  std::vector<std::uint8_t> ops;
  ops.reserve(static_cast<std::size_t>(kTargetSize) / 2);
  std::int32_t produced = 0;
  for (bool literal = false; produced < kTargetSize; literal = !literal) {
    const std::int32_t run = literal ? literalRun : copyRun;
    const std::int32_t count = kTargetSize - produced < run ? kTargetSize - produced : run;
    const std::size_t at = ops.size();
    ops.resize(at + kOpHeadSize + (literal ? static_cast<std::size_t>(count) : 0));
    ops[at] = literal ? 0 : 1;
    PutInt32(&ops, at + 1, count);
    if (literal) {
      FillPattern(ops.data() + at + kOpHeadSize, static_cast<std::size_t>(count),
                  static_cast<std::uint32_t>(produced));
    }
    produced += count;
  }
  return ops;
}

struct Buffers {
  std::unique_ptr<std::uint8_t[]> source;  // the source, then its zero margin
  std::unique_ptr<std::uint8_t[]> target;  // new size + 100
  std::unique_ptr<std::uint8_t[]> copy;    // memcpy's destination
};

Buffers MakeBuffers() {
  const std::size_t capacity = static_cast<std::size_t>(kTargetSize) + kSourceImageMargin;
  Buffers buffers{std::make_unique<std::uint8_t[]>(capacity),
                  std::make_unique<std::uint8_t[]>(kTargetSize + kTargetMargin),
                  std::make_unique<std::uint8_t[]>(kTargetSize)};
  FillPattern(buffers.source.get(), static_cast<std::size_t>(kTargetSize), 99);
  std::memset(buffers.source.get() + kTargetSize, 0, kSourceImageMargin);
  // Touch every page first, so that neither side pays for page faults.
  std::memset(buffers.target.get(), 1, kTargetSize + kTargetMargin);
  std::memset(buffers.copy.get(), 1, kTargetSize);
  return buffers;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_ApplyDeltaVsMemcpy(benchmark::State& state) {
  const auto copyRun = static_cast<std::int32_t>(state.range(0));
  const auto literalRun = static_cast<std::int32_t>(state.range(1));
  const std::vector<std::uint8_t> ops = MixedOps(copyRun, literalRun);
  Buffers buffers = MakeBuffers();
  const SourceImage source{buffers.source.get(),
                           static_cast<std::int64_t>(kTargetSize) + kSourceImageMargin};
  const TargetImage target{buffers.target.get(), kTargetSize};

  double applySeconds = 0;
  double memcpySeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const DeltaResult result =
        ApplyDelta(ops.data(), static_cast<std::int32_t>(ops.size()), source, target);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
    const auto applied = std::chrono::steady_clock::now();
    std::memcpy(buffers.copy.get(), buffers.source.get(), kTargetSize);
    benchmark::DoNotOptimize(buffers.copy.get());
    benchmark::ClobberMemory();
    const auto copied = std::chrono::steady_clock::now();

    if (result.problem != RecordProblem::None || result.outputSize != kTargetSize) {
      state.SkipWithError("the op stream did not rebuild the target");
      break;
    }
    applySeconds += Seconds(applied - start);
    memcpySeconds += Seconds(copied - applied);
    state.SetIterationTime(Seconds(applied - start));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTargetSize);
  state.counters["ops"] = static_cast<double>((kTargetSize / (copyRun + literalRun)) * 2 +
                                              (kTargetSize % (copyRun + literalRun) ? 1 : 0));
  state.counters["memcpy_bytes_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kTargetSize /
                         (memcpySeconds > 0 ? memcpySeconds : 1));
  state.counters["vs_memcpy"] = applySeconds > 0 ? memcpySeconds / applySeconds : 0;
}

// {copy run, literal run} in bytes: the few-KiB runs the goal is set for, then shorter
// and longer ones to show where the cost per op starts to tell.
BENCHMARK(BM_ApplyDeltaVsMemcpy)
    ->Args({4096, 2048})
    ->Args({2048, 4096})
    ->Args({8192, 1024})
    ->Args({512, 512})
    ->Args({64, 64})
    ->Args({1 << 20, 64 * 1024})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  Buffers buffers = MakeBuffers();
  for (auto _ : state) {
    std::memcpy(buffers.copy.get(), buffers.source.get(), kTargetSize);
    benchmark::DoNotOptimize(buffers.copy.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTargetSize);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
