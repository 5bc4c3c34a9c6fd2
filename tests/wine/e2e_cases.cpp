#include "tests/wine/e2e_cases.h"

#include <stdexcept>

namespace {

// New content of a localised file: most 8-byte blocks kept, some replaced, and the
// length changed by `grow` bytes.
Bytes Localised(const Bytes& old, std::uint32_t seed, int grow) {
  Bytes changed = old;
  const Bytes patches = PatternBytes(old.size(), seed);
  for (std::size_t at = 0; at + 8 <= changed.size(); at += 8 * 7) {
    std::copy(patches.begin() + static_cast<std::ptrdiff_t>(at),
              patches.begin() + static_cast<std::ptrdiff_t>(at + 8),
              changed.begin() + static_cast<std::ptrdiff_t>(at));
  }
  if (grow >= 0) {
    const Bytes tail = PatternBytes(static_cast<std::size_t>(grow), seed + 1);
    changed.insert(changed.end(), tail.begin(), tail.end());
  } else {
    changed.resize(changed.size() - static_cast<std::size_t>(-grow));
  }
  return changed;
}

ProductFile Changed(const std::string& name, std::size_t size, std::uint32_t seed, int grow) {
  const Bytes old = PatternBytes(size, seed);
  return {name, old, true, 848176378, Localised(old, seed + 100, grow), 1139000000};
}

// The new version of a file whose data moved: its second half before its first, with a
// few bytes changed (an add) and some inserted (a literal) between them.
std::vector<Piece> MovedPieces(std::size_t size) {
  const auto half = static_cast<std::int32_t>(size / 2);
  Bytes differences(static_cast<std::size_t>(half) / 2, 0);
  differences[5] = 3;
  differences[differences.size() - 1] = 0x80;
  return {CopyPiece(half, static_cast<std::int32_t>(size) - half),
          LiteralPiece(PatternBytes(300, 77)), AddPiece(0, differences),
          CopyPiece(static_cast<std::int64_t>(differences.size()),
                    half - static_cast<std::int32_t>(differences.size()))};
}

ProductFile Moved(const std::string& name, std::size_t size, std::uint32_t seed) {
  const Bytes old = PatternBytes(size, seed);
  return {name, old, true, 848176378, Assemble(old, MovedPieces(size)), 1139000300};
}

ProductFile Retired(const std::string& name, std::size_t size, std::uint32_t seed) {
  return {name, PatternBytes(size, seed), true, 848176378, {}, 0};
}

E2eCase WithExtended(const std::string& name, bool damaged) {
  E2eCase product = {name, {Changed("readme.txt", 1000, 21, 16)}};
  product.folders = {"data", "data\\maps"};
  product.movedFiles = {Moved("game.exe", 200000, 22),
                        {"data\\maps\\m1.dat", {}, false, 0, PatternBytes(5000, 23), 1139000400}};
  product.retiredFiles = {Retired("old.dll", 700, 24)};
  product.extendedDamaged = damaged;
  return product;
}

std::vector<E2eCase> MakeCases() {
  return {
      // Three records restored without a question: a text, a new file with a
      // Japanese name, and a file larger than two transfer chunks.
      {"finished",
       {Changed("readme.txt", 1000, 1, 100),
        {"日本語.dat", {}, false, 0, PatternBytes(300, 3), 1139000100},
        Changed("data.bin", 70000, 4, -1000)}},
      // The source is not in the start folder; the user points at it elsewhere.
      {"dialog", {Changed("game.dat", 5000, 5, 0)}},
      // The first source is missing and the search is cancelled; the run stops there.
      {"interrupted", {Changed("first.dat", 2000, 6, 8), Changed("second.dat", 3000, 7, 8)}},
      // The source's time stamp is off by 90 minutes; the user accepts it.
      {"timestamp", {Changed("clock.dat", 4000, 8, -8)}},
      // A record for a device name, which must never be written, then a plain new file.
      {"device",
       {{"aux.txt", {}, false, 0, PatternBytes(64, 9), 1139000000},
        {"ok.txt", {}, false, 0, PatternBytes(16, 10), 1139000000}}},
      // A fixed record, then the extended package: folders made, a file whose data moved
      // and a new one rebuilt, a file retired.
      WithExtended("extended", false),
      // The same with its extended package damaged: refused before anything is touched.
      WithExtended("badext", true),
  };
}

}  // namespace

const std::vector<E2eCase>& E2eCases() {
  static const std::vector<E2eCase> cases = MakeCases();
  return cases;
}

const E2eCase& FindE2eCase(const std::string& name) {
  for (const E2eCase& product : E2eCases()) {
    if (product.name == name) {
      return product;
    }
  }
  throw std::runtime_error("no end-to-end case " + name);
}

Bytes PackageOf(const E2eCase& product) {
  std::vector<TestRecord> records;
  for (const ProductFile& file : product.files) {
    records.push_back(BlockRecord(file.name, file.newBytes, file.newTime,
                                  file.hasSource ? file.name : std::string(), file.oldBytes,
                                  file.oldTime));
  }
  return EncodePackage(records);
}

bool HasExtended(const E2eCase& product) {
  return !product.folders.empty() || !product.movedFiles.empty() || !product.retiredFiles.empty();
}

Bytes ExtendedPackageOf(const E2eCase& product) {
  std::vector<ExtendedTestRecord> records;
  for (const std::string& folder : product.folders) {
    records.push_back(ExtendedFolder(folder));
  }
  for (const ProductFile& file : product.movedFiles) {
    records.push_back(
        file.hasSource
            ? ExtendedRebuild(file.name, file.newTime, file.name, file.oldBytes, file.oldTime,
                              MovedPieces(file.oldBytes.size()))
            : ExtendedRebuild(file.name, file.newTime, "", {}, 0, {LiteralPiece(file.newBytes)}));
  }
  for (const ProductFile& file : product.retiredFiles) {
    records.push_back(ExtendedRetire(file.name, file.oldBytes, file.oldTime));
  }
  Bytes bytes = EncodeExtended(records);
  if (product.extendedDamaged) {
    bytes[kExtendedHeaderSize] = 9;
  }
  return bytes;
}
