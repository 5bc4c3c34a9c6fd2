// The parts of a 32-bit Windows program file (PE32) that the package tool reads and
// rewrites: its headers, its section table and its resources. Bytes in, bytes out: no
// file access here, so the same code serves the host tool, the tests and the fuzzers.
//
// Layout this code relies on (offsets in bytes):
//   DOS header       "MZ" at 0; e_lfanew (offset of the PE signature) at 0x3C
//   signature        "PE\0\0"
//   COFF header      20 bytes: Machine (0x14C for i386) at 0, NumberOfSections at 2,
//                    PointerToSymbolTable at 8, SizeOfOptionalHeader at 16
//   optional header  Magic 0x10B (PE32) at 0, SizeOfInitializedData at 8,
//                    SectionAlignment at 32, FileAlignment at 36, SizeOfImage at 56,
//                    SizeOfHeaders at 60, CheckSum at 64, NumberOfRvaAndSizes at 92,
//                    data directories (RVA, size) from 96: 2 = resources, 4 = signature
//                    (a file offset), 5 = base relocations
//   section headers  40 bytes each, right after the optional header: name (8),
//                    VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData at
//                    8/12/16/20, Characteristics at 36
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class PeError {
  kNone,
  kNotPe,        // no DOS header or no PE signature where it points
  kNotPe32,      // a PE file, but not a 32-bit i386 one (PE32+, another machine)
  kMalformed,    // a header, table or offset that lies outside the file or contradicts itself
  kNoResources,  // no resource directory
  kNoResource,   // the resource asked for is not there
  kUnsupported,  // a layout that cannot be rewritten safely (explained in the reason)
};

struct PeStatus {
  PeError error;
  std::string reason;  // for a person: what is wrong with the file
  bool ok() const { return error == PeError::kNone; }
};

constexpr std::uint32_t kPeDirectoryResources = 2;
constexpr std::uint32_t kPeDirectorySignature = 4;
constexpr std::uint32_t kPeDirectoryRelocations = 5;

struct PeSection {
  std::string name;
  std::uint32_t virtualSize;
  std::uint32_t virtualAddress;
  std::uint32_t rawSize;
  std::uint32_t rawPointer;
  std::uint32_t characteristics;
  std::size_t headerOffset;  // where the section's 40-byte header lies in the file
};

struct PeDirectory {
  std::uint32_t rva;
  std::uint32_t size;
};

struct PeImage {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t coffOffset;      // the COFF header, right after "PE\0\0"
  std::size_t optionalOffset;  // the optional header
  std::uint32_t sectionAlignment;
  std::uint32_t fileAlignment;
  std::uint32_t pointerToSymbolTable;
  std::vector<PeDirectory> directories;  // as many as the header declares and holds
  std::vector<PeSection> sections;       // in section table order
};

// Reads and checks the headers and the section table. The image keeps pointing at
// `bytes`, which must outlive it.
PeStatus ParsePeImage(const std::uint8_t* bytes, std::size_t size, PeImage* image);

PeDirectory PeDataDirectory(const PeImage& image, std::uint32_t index);

// Virtual extent of a section: VirtualSize, or the raw size when VirtualSize is 0.
std::uint32_t PeSectionExtent(const PeSection& section);

// The file offset of `length` bytes at `rva`, when they all lie in one section's raw
// data. False otherwise (also for bytes that exist only in memory).
bool PeRvaToOffset(const PeImage& image, std::uint32_t rva, std::uint32_t length,
                   std::size_t* offset);

// Index of the section whose virtual extent holds `rva`, or -1.
int PeSectionOfRva(const PeImage& image, std::uint32_t rva);

// The image checksum of the optional header: the file's 16-bit little-endian words
// (an odd last byte counts as a word of its own) summed with the carry folded back in
// after each addition, the 4 bytes at `checksumOffset` counted as zero, plus the file's
// length.
std::uint32_t PeImageChecksum(const std::uint8_t* bytes, std::size_t size,
                              std::size_t checksumOffset);

// Offset of the CheckSum field in the file.
std::size_t PeChecksumOffset(const PeImage& image);

std::uint16_t PeRead16(const std::uint8_t* p);
std::uint32_t PeRead32(const std::uint8_t* p);
void PeWrite16(std::uint8_t* p, std::uint16_t value);
void PeWrite32(std::uint8_t* p, std::uint32_t value);
