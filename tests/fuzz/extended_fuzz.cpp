// Arbitrary bytes as an extended package, or as the choice of records that the writer
// writes and the reader must give back.
#include <dlfcn.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/fuzz/fuzz_checks.h"

namespace {

// Each record starts three zlib streams. A deflate stream's state holds blocks of 128 KiB,
// which the sanitizer maps and unmaps afresh every time; an inflate stream's window goes
// into the sanitizer's quarantine and the next one lands on fresh pages. The page faults
// cost milliseconds an input. The blocks are kept here for the next stream instead:
// allocated by the sanitizer's malloc all the same, only not handed back.
struct KeptBlock {
  std::size_t size;
  std::size_t* start;
};
// Never destroyed, so that the blocks stay reachable to the leak check at exit.
std::vector<KeptBlock>& kept = *new std::vector<KeptBlock>;

voidpf KeptAlloc(voidpf, uInt items, uInt size) {
  const std::size_t bytes = static_cast<std::size_t>(items) * size;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].size == bytes) {
      std::size_t* start = kept[i].start;
      kept[i] = kept.back();
      kept.pop_back();
      return start + 1;
    }
  }
  auto* start = static_cast<std::size_t*>(std::malloc(bytes + sizeof(std::size_t)));
  if (start == nullptr) {
    return Z_NULL;
  }
  *start = bytes;
  return start + 1;
}

void KeptFree(voidpf, voidpf address) {
  std::size_t* start = static_cast<std::size_t*>(address) - 1;
  if (kept.size() < 64) {
    kept.push_back({*start, start});
  } else {
    std::free(start);
  }
}

void KeepBlocks(z_streamp stream) {
  if (stream->zalloc == Z_NULL && stream->zfree == Z_NULL) {
    stream->zalloc = &KeptAlloc;
    stream->zfree = &KeptFree;
  }
}

}  // namespace

// The streams the writer and the reader start take their blocks from KeptAlloc;
// everything else of zlib is the library's own.
extern "C" int inflateInit_(z_streamp stream, const char* version, int streamSize) {
  using Real = int (*)(z_streamp, const char*, int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "inflateInit_"));
  KeepBlocks(stream);
  return real(stream, version, streamSize);
}

extern "C" int deflateInit2_(z_streamp stream, int level, int method, int windowBits, int memLevel,
                             int strategy, const char* version, int streamSize) {
  using Real = int (*)(z_streamp, int, int, int, int, int, const char*, int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "deflateInit2_"));
  KeepBlocks(stream);
  return real(stream, level, method, windowBits, memLevel, strategy, version, streamSize);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = CheckExtendedBytes(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_extended: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
