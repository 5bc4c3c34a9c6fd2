/*
 * Parses the headers and section table of a 32-bit Windows program into a PeImage, then maps
 * addresses and computes the header checksum from it. ParsePeImage walks the file in header order
 * (DOS header, signature, COFF header, optional header, data directories, section table) and stops
 * at the first check that fails, returning a PeStatus with a reason. The later functions assume an
 * image that parsed successfully: PeSectionOfRva and PeRvaToOffset search its sections, and
 * PeChecksumOffset places the CheckSum field. Every multi-byte field is read and written
 * little-endian through the PeRead/PeWrite helpers.
 */
#include "tools/pe/pe_image.h"

#include <cstdio>

namespace {

constexpr std::uint16_t kMachineI386 = 0x14C;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
// The fixed fields end with NumberOfRvaAndSizes at 92, whose 4 bytes bring the total to 96.
constexpr std::size_t kOptionalFixedSize = 96;  // up to the data directories

PeStatus Fail(PeError error, const std::string& reason) {
  return PeStatus{error, reason};
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

bool IsPowerOfTwo(std::uint32_t value) {
  // Subtracting 1 clears the lowest set bit and sets every bit below it, so only a single set bit
  // gives zero: 0x200 & 0x1FF is 0, while 0x300 & 0x2FF is 0x200.
  return value != 0 && (value & (value - 1)) == 0;
}

// Whether [offset, offset + length) lies inside a file of `size` bytes, without overflow.
bool Inside(std::size_t size, std::uint64_t offset, std::uint64_t length) {
  // Testing offset <= size first keeps size - offset from wrapping: with size 100, offset 90 and
  // length 20, the check becomes 20 <= 10, which is false.
  return offset <= size && length <= size - offset;
}

}  // namespace

std::uint16_t PeRead16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t PeRead32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PeWrite16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

void PeWrite32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

PeStatus ParsePeImage(const std::uint8_t* bytes, std::size_t size, PeImage* image) {
  *image = PeImage{};
  image->bytes = bytes;
  image->size = size;
  // 0x40 bytes are needed so that the 4-byte e_lfanew at 0x3C can be read.
  if (size < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') {
    return Fail(PeError::kNotPe, "not a Windows program: no \"MZ\" header");
  }
  const std::uint32_t peOffset = PeRead32(bytes + 0x3C);
  // The range check covers the signature and the whole 20-byte COFF header, so the reads at coff +
  // 16 stay inside the file.
  if (!Inside(size, peOffset, 4 + kCoffHeaderSize) || bytes[peOffset] != 'P' ||
      bytes[peOffset + 1] != 'E' || bytes[peOffset + 2] != 0 || bytes[peOffset + 3] != 0) {
    return Fail(PeError::kNotPe, "not a Windows program: no \"PE\" signature");
  }
  image->coffOffset = peOffset + 4;
  const std::uint8_t* coff = bytes + image->coffOffset;
  const std::uint16_t machine = PeRead16(coff);
  const std::uint16_t sectionCount = PeRead16(coff + 2);
  image->pointerToSymbolTable = PeRead32(coff + 8);
  const std::uint16_t optionalSize = PeRead16(coff + 16);
  image->optionalOffset = image->coffOffset + kCoffHeaderSize;
  if (machine != kMachineI386) {
    return Fail(PeError::kNotPe32,
                "not a 32-bit x86 program (machine " + Hex(machine) + ", expected 0x14C)");
  }
  // The magic is read only when both the file and the declared header size hold its 2 bytes.
  if (!Inside(size, image->optionalOffset, 2) || optionalSize < 2) {
    return Fail(PeError::kMalformed, "the optional header is missing or cut short");
  }
  const std::uint16_t magic = PeRead16(bytes + image->optionalOffset);
  if (magic == kMagicPe32Plus) {
    return Fail(PeError::kNotPe32, "a 64-bit (PE32+) program, not a 32-bit one");
  }
  if (magic != kMagicPe32) {
    return Fail(PeError::kNotPe32, "unknown optional header magic " + Hex(magic));
  }
  // The declared size must cover the fixed 96 bytes, so the reads at offsets 32, 36 and 92 stay
  // inside it.
  if (optionalSize < kOptionalFixedSize || !Inside(size, image->optionalOffset, optionalSize)) {
    return Fail(PeError::kMalformed, "the optional header is cut short");
  }
  const std::uint8_t* optional = bytes + image->optionalOffset;
  image->sectionAlignment = PeRead32(optional + 32);
  image->fileAlignment = PeRead32(optional + 36);
  if (!IsPowerOfTwo(image->fileAlignment) || !IsPowerOfTwo(image->sectionAlignment) ||
      image->sectionAlignment < image->fileAlignment) {
    return Fail(PeError::kMalformed, "section alignment " + Hex(image->sectionAlignment) +
                                         " and file alignment " + Hex(image->fileAlignment) +
                                         " are not powers of two in order");
  }
  const std::uint32_t declared = PeRead32(optional + 92);
  // Directories are read only where the declared header size has room for them: a size of 224
  // gives (224 - 96) / 8 = 16 entries, even if the count field says more.
  const std::uint32_t room = static_cast<std::uint32_t>((optionalSize - kOptionalFixedSize) / 8);
  const std::uint32_t directoryCount = declared < room ? declared : room;
  for (std::uint32_t i = 0; i < directoryCount; ++i) {
    const std::uint8_t* entry = optional + kOptionalFixedSize + 8 * i;
    image->directories.push_back(PeDirectory{PeRead32(entry), PeRead32(entry + 4)});
  }

  const std::size_t tableOffset = image->optionalOffset + optionalSize;
  // The product is computed in 64 bits to match Inside's parameter; 65535 headers of 40 bytes each
  // are at most 2621400 bytes.
  if (!Inside(size, tableOffset, std::uint64_t{sectionCount} * kSectionHeaderSize)) {
    return Fail(PeError::kMalformed, "the section table runs past the end of the file");
  }
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    const std::size_t at = tableOffset + i * kSectionHeaderSize;
    const std::uint8_t* header = bytes + at;
    PeSection section;
    std::size_t nameLength = 0;
    // The name field is 8 bytes padded with NULs, and a name that fills all 8 has no terminator.
    while (nameLength < 8 && header[nameLength] != 0) {
      ++nameLength;
    }
    section.name.assign(reinterpret_cast<const char*>(header), nameLength);
    section.virtualSize = PeRead32(header + 8);
    section.virtualAddress = PeRead32(header + 12);
    section.rawSize = PeRead32(header + 16);
    section.rawPointer = PeRead32(header + 20);
    section.characteristics = PeRead32(header + 36);
    section.headerOffset = at;
    // A section without raw data is not checked against the file, since its rawPointer is never
    // used to read bytes.
    if (section.rawSize != 0 && !Inside(size, section.rawPointer, section.rawSize)) {
      return Fail(PeError::kMalformed,
                  "the data of section \"" + section.name + "\" lie outside the file");
    }
    // The sum is taken in 64 bits, so the later rva - virtualAddress comparisons work on extents
    // that fit below 2^32.
    if (std::uint64_t{section.virtualAddress} + PeSectionExtent(section) > 0xFFFFFFFFu) {
      return Fail(PeError::kMalformed,
                  "section \"" + section.name + "\" reaches past the 4 GiB address space");
    }
    image->sections.push_back(section);
  }
  return PeStatus{PeError::kNone, ""};
}

PeDirectory PeDataDirectory(const PeImage& image, std::uint32_t index) {
  // An index the header did not declare reads as {0, 0}, the same as an empty directory.
  if (index < image.directories.size()) {
    return image.directories[index];
  }
  return PeDirectory{0, 0};
}

std::uint32_t PeSectionExtent(const PeSection& section) {
  return section.virtualSize != 0 ? section.virtualSize : section.rawSize;
}

int PeSectionOfRva(const PeImage& image, std::uint32_t rva) {
  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    const PeSection& section = image.sections[i];
    // Subtracting instead of adding virtualAddress + extent avoids overflow; if sections overlap,
    // the first one in table order wins.
    if (rva >= section.virtualAddress && rva - section.virtualAddress < PeSectionExtent(section)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool PeRvaToOffset(const PeImage& image, std::uint32_t rva, std::uint32_t length,
                   std::size_t* offset) {
  const int index = PeSectionOfRva(image, rva);
  if (index < 0) {
    return false;
  }
  const PeSection& section = image.sections[index];
  const std::uint32_t into = rva - section.virtualAddress;
  // Only bytes that the file holds: a section's tail past its raw data is zero in memory.
  if (into > section.rawSize || length > section.rawSize - into) {
    return false;
  }
  *offset = std::size_t{section.rawPointer} + into;
  return true;
}

std::uint32_t PeImageChecksum(const std::uint8_t* bytes, std::size_t size,
                              std::size_t checksumOffset) {
  // Byte by byte, so that a checksum field at an odd offset is left out exactly.
  const auto byteAt = [&](std::size_t i) -> std::uint32_t {
    // Past the end, a byte reads as zero, so an odd last byte forms a word with a zero high byte.
    if (i >= size || (i >= checksumOffset && i - checksumOffset < 4)) {
      return 0;
    }
    return bytes[i];
  };
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; i += 2) {
    sum += byteAt(i) | (byteAt(i + 1) << 8);
    // The carry is folded back in after each word: a sum of 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF,
    // so the sum never exceeds 16 bits between steps.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<std::uint32_t>(size);
}

std::size_t PeChecksumOffset(const PeImage& image) {
  // CheckSum lies 64 bytes into the optional header.
  return image.optionalOffset + 64;
}
