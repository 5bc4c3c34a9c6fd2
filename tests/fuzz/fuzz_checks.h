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
// a package (after a version 2 table: a 4-byte length, the package, and the extended
// package): a table read is exactly what writing it gives, a table cut short is never
// read, and a table binds only to a package of its size, CRC-32 and record count, and
// a version 2 table only to an extended package of its size, CRC-32 and record count.
std::string CheckChecksumTableBytes(const std::uint8_t* data, std::size_t size);

// The bytes drive the extended package. A first byte with its low bit clear: the rest is
// an extended package; the scan, the check and every record's ops run to their end keep
// the records inside the package, every run inside its source and its chunk, the check
// naming the first record that fails, and agree with a reference that inflates each
// stream whole (and, within 1 MiB, make its very bytes). Low bit set: the rest chooses
// records and ops, the writer writes them, and the reader gives back every field and
// exactly the bytes the ops make; one byte short, the package is refused.
std::string CheckExtendedBytes(const std::uint8_t* data, std::size_t size);

// The bytes are a program (or not): the PE reader, the resource look-up and the package
// input taken from them agree with one another, every resource lies inside the file, and
// a program that carries a package takes another one (with a table, or none) and reads
// back with exactly it, the rest it carried kept and its checksum its own.
std::string CheckPeBytes(const std::uint8_t* data, std::size_t size);

// The bytes are what list and check read: a package (or a program carrying one) and,
// from the first "UXPK" on, its extended package. Their surveys agree with the restorer's
// checks, and a well formed rebuild's counted bytes make its new size.
std::string CheckListingBytes(const std::uint8_t* data, std::size_t size);

// The bytes are an old and a new folder's listings (names, sizes, times), --map pairs and
// what reading each file gives: the build's plan has one record per new file, each
// mapped pair in its place, each old file the source of at most one record and read
// before any record writes its name, the folders to make each after its parent and
// every new file's folder there, and no file retired that a record reads or writes.
std::string CheckPlanBytes(const std::uint8_t* data, std::size_t size);
