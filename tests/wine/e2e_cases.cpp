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
