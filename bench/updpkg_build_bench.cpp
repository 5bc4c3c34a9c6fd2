// Build throughput of updpkg on a 256 MiB file pair, in MiB of new data per second.
// The old file is edited in place (a few bytes every 64 KiB, as a localisation would),
// so most of the time goes into the positional compare.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/builder/delta_build.h"
#include "tools/builder/package_build.h"

namespace {

constexpr std::size_t kPairSize = std::size_t{256} << 20;

struct FilePair {
  std::vector<std::uint8_t> oldBytes;
  std::vector<std::uint8_t> newBytes;
};

const FilePair& Pair() {
  static const FilePair pair = [] {
    FilePair p;
    p.oldBytes.resize(kPairSize);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < kPairSize; i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      for (int k = 0; k < 8; ++k) {
        p.oldBytes[i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(state >> (8 * k));
      }
    }
    p.newBytes = p.oldBytes;
    for (std::size_t i = 1000; i < kPairSize; i += 65536) {
      for (std::size_t k = 0; k < 24; ++k) {
        p.newBytes[i + k] ^= 0xA5;
      }
    }
    return p;
  }();
  return pair;
}

void Throughput(benchmark::State& state) {
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(kPairSize);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["MiB_per_s"] =
      benchmark::Counter(bytes / (1024.0 * 1024.0), benchmark::Counter::kIsRate);
}

void BuildOps(benchmark::State& state, bool blocks) {
  const FilePair& pair = Pair();
  const DeltaInput input{pair.newBytes.data(), static_cast<std::int64_t>(kPairSize),
                         pair.oldBytes.data(), static_cast<std::int64_t>(kPairSize), true};
  std::vector<std::uint8_t> stream;
  for (auto _ : state) {
    if (blocks) {
      BuildBlockOps(input, DeltaProgress{nullptr, nullptr}, &stream);
    } else {
      BuildByteOps(input, DeltaProgress{nullptr, nullptr}, &stream);
    }
    benchmark::DoNotOptimize(stream.data());
  }
  state.counters["stream_bytes"] = static_cast<double>(stream.size());
  Throughput(state);
}

void BM_BuildOpsBlock8(benchmark::State& state) {
  BuildOps(state, true);
}
void BM_BuildOpsBlock1(benchmark::State& state) {
  BuildOps(state, false);
}

// The whole command path: two folders on disk (page cache), read, compared, written.
void BM_BuildPackageFromFolders(benchmark::State& state) {
  const FilePair& pair = Pair();
  const char* base = std::getenv("TMPDIR");
  std::string root = std::string(base && *base ? base : "/tmp") + "/updpkg-bench-XXXXXX";
  if (mkdtemp(root.data()) == nullptr) {
    state.SkipWithError("cannot make a temporary folder");
    return;
  }
  const std::string command = "mkdir -p '" + root + "/old' '" + root + "/new'";
  if (std::system(command.c_str()) != 0) {
    state.SkipWithError("cannot make the folders");
    return;
  }
  auto write = [](const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok =
        file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return file != nullptr && std::fclose(file) == 0 && ok;
  };
  if (!write(root + "/old/data.bin", pair.oldBytes) ||
      !write(root + "/new/data.bin", pair.newBytes)) {
    state.SkipWithError("cannot write the file pair");
    return;
  }
  BuildOptions options;
  options.oldDir = root + "/old";
  options.newDir = root + "/new";
  options.output = root + "/package.upk";
  std::int64_t packageSize = 0;
  for (auto _ : state) {
    const BuildReport report = BuildPackage(options, BuildProgress{nullptr, nullptr, nullptr});
    if (!report.ok) {
      state.SkipWithError(report.error.c_str());
      break;
    }
    packageSize = report.packageSize;
  }
  state.counters["package_bytes"] = static_cast<double>(packageSize);
  Throughput(state);
  const std::string cleanup = "rm -rf '" + root + "'";
  if (std::system(cleanup.c_str()) != 0) {
    state.SkipWithError("cannot remove the temporary folder");
  }
}

BENCHMARK(BM_BuildOpsBlock8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildOpsBlock1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildPackageFromFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
