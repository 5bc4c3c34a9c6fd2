#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#else
// The Windows build has no sanitizer, and nothing to poison.
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

#include <cstdlib>
#include <cstring>
#include <vector>

#include "package/apply_delta.h"
#include "package/package_check.h"
#include "package/package_format.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

// Images above this are not built: the point is the bounds, not the bulk, and every
// execution must stay fast. Records past it are still checked, only not run.
constexpr std::int64_t kLargestImage = 1 << 20;

std::string At(const char* what, std::int64_t offset) {
  return std::string(what) + " (record at offset " + std::to_string(offset) + ")";
}

bool IsDeltaProblem(RecordProblem problem) {
  switch (problem) {
    case RecordProblem::OpHeadPastEnd:
    case RecordProblem::LiteralDataPastEnd:
    case RecordProblem::NegativeLiteralCount:
    case RecordProblem::OutputPastLimit:
    case RecordProblem::CopyPastSourceCapacity:
    case RecordProblem::OutputShort:
      return true;
    default:
      return false;
  }
}

// The source bytes a record's copy ops see: a pattern that differs from the margin.
std::uint8_t SourceByte(std::int64_t position) {
  return static_cast<std::uint8_t>((position * 131 + 7) % 251 + 1);
}

// The ops run the slow way, byte by byte, straight from the format's rules, with every
// access checked against a growing vector: what ApplyDelta's block copies must equal.
bool ReferenceOutput(const std::uint8_t* stream, std::int32_t length, std::int64_t sourceSize,
                     std::int64_t capacity, std::int32_t newSize, std::vector<std::uint8_t>* out) {
  const std::int64_t limit = static_cast<std::int64_t>(newSize) + kTargetMargin;
  std::int64_t b = 0;
  while (b < length) {
    if (length - b < kOpHeadSize) {
      return false;
    }
    const std::uint8_t flag = stream[b];
    const std::int32_t n = ReadInt32LE(stream + b + 1);
    if (flag == 0) {
      if (n < 0 || b + kOpHeadSize + n > length) {
        return false;
      }
      for (std::int64_t k = 0; k < n; ++k) {
        if (static_cast<std::int64_t>(out->size()) >= limit) {
          return false;
        }
        out->push_back(stream[b + kOpHeadSize + k]);
      }
      b += kOpHeadSize + static_cast<std::int64_t>(n);
    } else {
      for (std::int64_t k = 0; k < n; ++k) {
        const auto i = static_cast<std::int64_t>(out->size());
        if (i >= limit || i >= capacity) {
          return false;
        }
        out->push_back(i < sourceSize ? SourceByte(i) : 0);
      }
      b += kOpHeadSize;
    }
  }
  return static_cast<std::int64_t>(out->size()) >= newSize;
}

// An image in a block kept for the whole run, with every byte before and after it
// poisoned: the address sanitizer sees a byte read or written outside the image as it
// would outside a heap block of exactly its size. A fresh block per record cost more than
// the record: blocks this large are mapped, faulted in and unmapped each time.
constexpr std::size_t kImageGuard = 4096;
constexpr std::size_t kImageBlockSize =
    kImageGuard + static_cast<std::size_t>(kLargestImage) + kTargetMargin + kImageGuard;

std::uint8_t* PlaceImage(std::uint8_t** block, std::size_t size) {
  if (*block == nullptr) {
    *block = static_cast<std::uint8_t*>(std::malloc(kImageBlockSize));
    ASAN_POISON_MEMORY_REGION(*block, kImageBlockSize);
  }
  ASAN_UNPOISON_MEMORY_REGION(*block + kImageGuard, size);
  return *block + kImageGuard;
}

void RemoveImage(std::uint8_t* block) {
  ASAN_POISON_MEMORY_REGION(block, kImageBlockSize);
}

// Kept for the whole run, so that the leak check at exit still reaches them.
std::uint8_t* sourceBlock = nullptr;
std::uint8_t* targetBlock = nullptr;

// Runs one record's ops into images of exactly the capacities the engine takes.
std::string RunRecord(const std::uint8_t* package, std::int32_t size, std::int32_t offset,
                      const RecordCheck& check) {
  RecordHeader header;
  if (!ReadRecordHeader(package, size, offset, &header)) {
    return check.problem == RecordProblem::HeaderPastEnd
               ? ""
               : At("a header CheckRecord passed cannot be read", offset);
  }
  if (check.problem != RecordProblem::None && !IsDeltaProblem(check.problem)) {
    return "";
  }
  const std::int64_t capacity = SourceImageCapacity(header);
  if (capacity > kLargestImage || header.newSize > kLargestImage || header.newSize < 0) {
    return "";
  }
  const std::int64_t sourceSize = HasSource(header) ? header.sourceSize : 0;
  std::uint8_t* source = PlaceImage(&sourceBlock, static_cast<std::size_t>(capacity));
  const std::size_t targetSize = static_cast<std::size_t>(header.newSize) + kTargetMargin;
  std::uint8_t* target = PlaceImage(&targetBlock, targetSize);
  for (std::int64_t i = 0; i < sourceSize; ++i) {
    source[i] = SourceByte(i);
  }
  std::memset(source + sourceSize, 0, static_cast<std::size_t>(capacity - sourceSize));
  std::memset(target, 0xEE, targetSize);
  const std::uint8_t* stream = package + offset + kRecordHeaderSize;
  const DeltaResult delta =
      ApplyDelta(stream, header.opStreamLength, {source, capacity}, {target, header.newSize});
  std::string broken;
  if (delta.problem != check.problem) {
    broken = At("ApplyDelta on real images and CheckRecord disagree", offset);
  } else if (check.problem != RecordProblem::None &&
             static_cast<std::int64_t>(offset) + kRecordHeaderSize + delta.opOffset !=
                 check.packageOffset) {
    broken = At("ApplyDelta and CheckRecord name different faulty ops", offset);
  } else if (check.problem == RecordProblem::None) {
    std::vector<std::uint8_t> expected;
    if (!ReferenceOutput(stream, header.opStreamLength, sourceSize, capacity, header.newSize,
                         &expected)) {
      broken = At("a record CheckRecord passed breaks the format's rules", offset);
    } else if (delta.outputSize != static_cast<std::int64_t>(expected.size()) ||
               delta.outputSize < header.newSize ||
               delta.outputSize > static_cast<std::int64_t>(header.newSize) + kTargetMargin) {
      broken = At("ApplyDelta reports the wrong output size", offset);
    } else if (!expected.empty() && std::memcmp(target, expected.data(), expected.size()) != 0) {
      broken = At("ApplyDelta's bytes differ from the byte-wise reference", offset);
    }
  }
  RemoveImage(sourceBlock);
  RemoveImage(targetBlock);
  return broken;
}

struct Walk {
  std::vector<std::int64_t> offsets;
  std::vector<RecordProblem> problems;
};

void NoteRecord(void* context, std::int32_t, std::int64_t offset, const RecordCheck& check) {
  auto* walk = static_cast<Walk*>(context);
  walk->offsets.push_back(offset);
  walk->problems.push_back(check.problem);
}

}  // namespace

std::string CheckPackageBytes(const std::uint8_t* data, std::size_t dataSize) {
  // Packages are addressed with signed 32-bit sizes; the fuzzer never comes near.
  const auto size = static_cast<std::int32_t>(dataSize);
  RecordTable table;
  std::memset(&table, 0xA5, sizeof table);
  ScanPackage(data, size, &table);
  if (table.count < 0 || table.count > kMaxRecords) {
    return "ScanPackage counted outside 0 to 100";
  }
  if ((size <= 0) != (table.count == 0) || table.offsets[0] != 0) {
    return "ScanPackage's first row is wrong";
  }
  for (std::int32_t row = 1; row < table.count; ++row) {
    const std::int32_t previous = table.offsets[row - 1];
    if (static_cast<std::int64_t>(previous) + kRecordHeaderSize > size) {
      return "ScanPackage went on past a header outside the package";
    }
    if (table.offsets[row] <= previous || table.offsets[row] >= size ||
        static_cast<std::int64_t>(previous) + kRecordHeaderSize +
                ReadInt32LE(data + previous + kOpStreamLengthOffset) !=
            table.offsets[row]) {
      return "ScanPackage's row " + std::to_string(row) + " is not the previous record's end";
    }
  }

  Walk walk;
  std::int32_t records = -1;
  const std::int32_t malformed = CheckPackage(data, size, {NoteRecord, &walk}, &records);
  if (records != static_cast<std::int32_t>(walk.offsets.size())) {
    return "CheckPackage's count differs from the records it reported";
  }
  std::int32_t reportedMalformed = 0;
  for (RecordProblem problem : walk.problems) {
    reportedMalformed += problem != RecordProblem::None ? 1 : 0;
  }
  if (malformed != reportedMalformed) {
    return "CheckPackage's malformed count differs from the records it reported";
  }
  const std::int32_t scanned = records < kMaxRecords ? records : kMaxRecords;
  if (scanned != table.count) {
    return "CheckPackage and ScanPackage see different numbers of records";
  }

  for (std::int32_t row = 0; row < table.count; ++row) {
    const std::int32_t offset = table.offsets[row];
    if (walk.offsets[static_cast<std::size_t>(row)] != offset) {
      return "CheckPackage and ScanPackage place row " + std::to_string(row) + " differently";
    }
    const RecordCheck check = CheckRecord(data, size, offset);
    if (check.problem != walk.problems[static_cast<std::size_t>(row)]) {
      return At("CheckRecord and CheckPackage disagree", offset);
    }
    if (check.problem != RecordProblem::None &&
        (check.packageOffset < offset || check.packageOffset > size)) {
      return At("CheckRecord places its finding outside the record", offset);
    }
    std::string broken = RunRecord(data, size, offset, check);
    if (!broken.empty()) {
      return broken;
    }
  }
  return "";
}
