// The invariants the fuzz targets assert. Each check takes arbitrary bytes and returns
// an empty string when every invariant held, or a sentence naming the first one broken.
// The fuzz targets abort on a non-empty answer; the unit suite replays the committed
// corpus and every former crash through the same checks with gcc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes are a package: scan, per-record check, whole-package walk, and the delta
// run into images of exactly the stated sizes, compared with a byte-wise reference.
std::string CheckPackageBytes(const std::uint8_t* data, std::size_t size);

// The bytes are CP932 text: folder, name and chosen path for JoinPath, MakeBackupName,
// SplitChosenPath and IsSafeRelativeName, each into buffers of exactly the size given.
std::string CheckPathBytes(const std::uint8_t* data, std::size_t size);

// The bytes are a 4-byte little-endian length, a checksum table of that many bytes and
// a package: a table read is exactly what writing it gives, a table cut short is never
// read, and a table binds only to a package of its size, CRC-32 and record count.
std::string CheckChecksumTableBytes(const std::uint8_t* data, std::size_t size);
