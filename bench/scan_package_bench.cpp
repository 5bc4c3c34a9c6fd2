// ScanPackage and CheckPackage on a package of 100 records: the work the run does
// before it touches the first file, and the whole-package check the console program
// makes on a package file from outside.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "package/package_check.h"
#include "package/package_format.h"

namespace {

void PutInt32(std::vector<std::uint8_t>* bytes, std::size_t at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    (*bytes)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// 100 records of the shipped package's shape: targets of about 4 KiB in 8-byte blocks,
// copy and literal ops of 64 bytes alternating. Op counts differ from record to record,
// so record lengths do too and most headers lie at unaligned offsets.
std::vector<std::uint8_t> HundredRecords() {
  std::vector<std::uint8_t> package;
  for (int r = 0; r < kMaxRecords; ++r) {
    const std::int32_t newSize = 4096 - 8 * (r % 13);
    const std::int32_t output = (newSize / 8 + 1) * 8;
    std::vector<std::uint8_t> ops;
    for (std::int32_t produced = 0, k = 0; produced < output; ++k) {
      const std::int32_t count = output - produced < 64 ? output - produced : 64;
      const bool literal = k % 2 == 1 || produced + count > newSize;
      const std::size_t at = ops.size();
      // Literal bytes past the new size are zero, as the block builder writes them.
      ops.resize(at + 5 + (literal ? static_cast<std::size_t>(count) : 0), 0);
      ops[at] = literal ? 0 : 1;
      PutInt32(&ops, at + 1, count);
      for (std::int32_t i = 0; literal && i < count && produced + i < newSize; ++i) {
        ops[at + 5 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r + i);
      }
      produced += count;
    }
    std::vector<std::uint8_t> header(kRecordHeaderSize, 0);
    header[0] = 'D';
    header[1] = 'F';
    const std::string name = "FILE" + std::to_string(r) + ".DAT";
    for (std::size_t i = 0; i < name.size(); ++i) {
      header[kTargetNameOffset + i] = static_cast<std::uint8_t>(name[i]);
      header[kSourceNameOffset + i] = static_cast<std::uint8_t>(name[i]);
    }
    PutInt32(&header, kNewSizeOffset, newSize);
    PutInt32(&header, kNewTimeOffset, 1000000000);
    PutInt32(&header, kSourceSizeOffset, 4096);
    PutInt32(&header, kSourceTimeOffset, 999996400);
    PutInt32(&header, kOpStreamLengthOffset, static_cast<std::int32_t>(ops.size()));
    package.insert(package.end(), header.begin(), header.end());
    package.insert(package.end(), ops.begin(), ops.end());
  }
  return package;
}

void BM_ScanPackage100Records(benchmark::State& state) {
  const std::vector<std::uint8_t> package = HundredRecords();
  const auto size = static_cast<std::int32_t>(package.size());
  RecordTable table;
  for (auto _ : state) {
    ScanPackage(package.data(), size, &table);
    benchmark::DoNotOptimize(table);
    benchmark::ClobberMemory();
  }
  if (table.count != kMaxRecords) {
    state.SkipWithError("the scan did not find 100 records");
  }
  state.SetItemsProcessed(state.iterations() * table.count);
}
BENCHMARK(BM_ScanPackage100Records);

void CountRecord(void* context, std::int32_t, std::int64_t, const RecordCheck& check) {
  if (check.problem != RecordProblem::None) {
    *static_cast<int*>(context) += 1;
  }
}

void BM_CheckPackage100Records(benchmark::State& state) {
  const std::vector<std::uint8_t> package = HundredRecords();
  const auto size = static_cast<std::int32_t>(package.size());
  int problems = 0;
  std::int32_t records = 0;
  for (auto _ : state) {
    const std::int32_t malformed =
        CheckPackage(package.data(), size, {CountRecord, &problems}, &records);
    benchmark::DoNotOptimize(malformed);
  }
  if (problems != 0 || records != kMaxRecords) {
    state.SkipWithError("the benchmark package is not 100 well-formed records");
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_CheckPackage100Records);

}  // namespace

BENCHMARK_MAIN();
