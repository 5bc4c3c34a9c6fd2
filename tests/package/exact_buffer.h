// Heap buffers of exactly the size under test, so that AddressSanitizer reports
// any read or write one byte outside them (a vector's spare capacity would hide it).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "tests/support/temp_folder.h"

struct ExactBuffer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::int32_t size;

  std::uint8_t* data() { return bytes.get(); }
  const std::uint8_t* data() const { return bytes.get(); }
};

inline ExactBuffer MakeExact(const Bytes& contents) {
  ExactBuffer buffer{std::make_unique<std::uint8_t[]>(contents.size()),
                     static_cast<std::int32_t>(contents.size())};
  if (!contents.empty()) {
    std::memcpy(buffer.bytes.get(), contents.data(), contents.size());
  }
  return buffer;
}

inline ExactBuffer MakeFilled(std::int32_t size, std::uint8_t value) {
  return MakeExact(Bytes(static_cast<std::size_t>(size), value));
}
