#include "tools/pe/pe_rewrite.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kSectionDiscardable = 0x02000000u;
constexpr std::uint32_t kSectionInitializedData = 0x00000040u;
constexpr std::uint64_t kMaxFileSize = 0x7FFFFFFFu;

PeStatus Unsupported(const std::string& reason) {
  return PeStatus{PeError::kUnsupported, reason};
}

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

std::uint64_t RawEnd(const PeSection& section) {
  return std::uint64_t{section.rawPointer} + section.rawSize;
}

// Where the bytes that follow every section's data begin (a symbol table, or anything
// appended to the program), which are carried over behind the moved sections.
std::uint64_t TrailerStart(const PeImage& image) {
  std::uint64_t end = 0;
  for (const PeSection& section : image.sections) {
    if (section.rawSize != 0) {
      end = std::max(end, RawEnd(section));
    }
  }
  return end;
}

// The base relocations must not patch anything that moves or is written anew: the loader
// would then add the image's displacement to bytes that are no longer there.
PeStatus CheckRelocations(const PeImage& image, std::uint32_t firstMovedRva) {
  const PeDirectory directory = PeDataDirectory(image, kPeDirectoryRelocations);
  if (directory.rva == 0 || directory.size == 0) {
    return PeStatus{PeError::kNone, ""};
  }
  std::size_t offset = 0;
  if (!PeRvaToOffset(image, directory.rva, directory.size, &offset)) {
    return PeStatus{PeError::kMalformed, "the base relocations lie outside the file"};
  }
  const std::uint8_t* block = image.bytes + offset;
  std::uint32_t left = directory.size;
  while (left >= 8) {
    const std::uint32_t page = PeRead32(block);
    const std::uint32_t blockSize = PeRead32(block + 4);
    if (blockSize < 8 || blockSize > left) {
      return PeStatus{PeError::kMalformed, "a block of base relocations has a bad size"};
    }
    for (std::uint32_t i = 8; i + 2 <= blockSize; i += 2) {
      const std::uint16_t entry = PeRead16(block + i);
      const std::uint64_t target = std::uint64_t{page} + (entry & 0x0FFF);
      if ((entry >> 12) != 0 && target >= firstMovedRva) {
        return Unsupported("a base relocation patches the resource section or a section behind it");
      }
    }
    block += blockSize;
    left -= blockSize;
  }
  return PeStatus{PeError::kNone, ""};
}

}  // namespace

PeStatus FindMovableResourceSection(const PeImage& image, int* sectionIndex) {
  *sectionIndex = -1;
  const PeDirectory resources = PeDataDirectory(image, kPeDirectoryResources);
  const int index = PeSectionOfRva(image, resources.rva);
  if (resources.rva == 0 || index < 0) {
    return PeStatus{PeError::kNoResources, "the program has no resource section"};
  }
  const PeSection& section = image.sections[index];
  if (section.virtualAddress != resources.rva) {
    return Unsupported("the resource directory does not start section \"" + section.name + "\"");
  }
  if (section.rawSize == 0) {
    return PeStatus{PeError::kMalformed, "the resource section holds no data in the file"};
  }
  for (std::size_t i = 1; i < image.sections.size(); ++i) {
    const PeSection& before = image.sections[i - 1];
    if (image.sections[i].virtualAddress <
        std::uint64_t{before.virtualAddress} + PeSectionExtent(before)) {
      return Unsupported("the sections are not in address order");
    }
  }
  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    const PeSection& other = image.sections[i];
    if (static_cast<int>(i) == index || other.rawSize == 0) {
      continue;
    }
    const bool behind = static_cast<int>(i) > index;
    if (behind ? other.rawPointer < RawEnd(section) : RawEnd(other) > section.rawPointer) {
      return Unsupported("the data of section \"" + other.name +
                         "\" are not in the same order in the file as in memory");
    }
  }
  for (std::size_t i = static_cast<std::size_t>(index) + 1; i < image.sections.size(); ++i) {
    if ((image.sections[i].characteristics & kSectionDiscardable) == 0) {
      return Unsupported("section \"" + image.sections[i].name +
                         "\" follows the resource section and cannot be moved");
    }
  }
  if (PeDataDirectory(image, kPeDirectorySignature).size != 0) {
    return Unsupported(
        "the program is signed, and a changed program would carry a broken signature: "
        "use the unsigned program and sign the result");
  }
  for (std::uint32_t d = 0; d < image.directories.size(); ++d) {
    const PeDirectory directory = image.directories[d];
    if (d == kPeDirectoryResources || d == kPeDirectorySignature || directory.rva == 0 ||
        directory.size == 0) {
      continue;
    }
    const int holder = PeSectionOfRva(image, directory.rva);
    const bool movable = d == kPeDirectoryRelocations && holder > index;
    if (directory.rva >= section.virtualAddress && !movable) {
      return Unsupported("data directory " + std::to_string(d) +
                         " lies in or behind the resource section");
    }
  }
  const std::uint32_t symbols = image.pointerToSymbolTable;
  if (symbols != 0 && symbols >= section.rawPointer && symbols < TrailerStart(image)) {
    return Unsupported("the symbol table lies inside the sections that would move");
  }
  PeStatus status = CheckRelocations(image, section.virtualAddress);
  if (!status.ok()) {
    return status;
  }
  *sectionIndex = index;
  return PeStatus{PeError::kNone, ""};
}

PeStatus RewriteWithResourceSection(const PeImage& image, int sectionIndex,
                                    const std::vector<std::uint8_t>& resources,
                                    std::vector<std::uint8_t>* output) {
  output->clear();
  const std::vector<PeSection>& sections = image.sections;
  const PeSection& rsrc = sections[sectionIndex];
  const std::uint64_t newRawSize = AlignUp(resources.size(), image.fileAlignment);
  const std::uint64_t trailerStart = TrailerStart(image);

  // The new file: everything before the resource data unchanged, the new resources, the
  // discardable sections behind them, then whatever followed the last section's data.
  std::vector<PeSection> moved(sections.begin() + sectionIndex + 1, sections.end());
  std::uint64_t rawCursor = rsrc.rawPointer + newRawSize;
  std::uint64_t virtualCursor =
      rsrc.virtualAddress + AlignUp(resources.size(), image.sectionAlignment);
  for (PeSection& section : moved) {
    section.virtualAddress = static_cast<std::uint32_t>(virtualCursor);
    virtualCursor += AlignUp(PeSectionExtent(section), image.sectionAlignment);
    if (section.rawSize != 0) {
      rawCursor = AlignUp(rawCursor, image.fileAlignment);
      section.rawPointer = static_cast<std::uint32_t>(rawCursor);
      rawCursor += section.rawSize;
    }
  }
  const std::uint64_t newTrailerStart = std::max(rawCursor, rsrc.rawPointer + newRawSize);
  const std::uint64_t trailerSize = image.size > trailerStart ? image.size - trailerStart : 0;
  const std::uint64_t newSize = newTrailerStart + trailerSize;
  if (newSize > kMaxFileSize || virtualCursor > 0xFFFFFFFFu) {
    return Unsupported("the program would grow past the size a program file can have");
  }

  output->assign(static_cast<std::size_t>(newSize), 0);
  std::uint8_t* out = output->data();
  std::memcpy(out, image.bytes, rsrc.rawPointer);
  std::memcpy(out + rsrc.rawPointer, resources.data(), resources.size());
  for (std::size_t i = 0; i < moved.size(); ++i) {
    const PeSection& from = sections[sectionIndex + 1 + i];
    if (from.rawSize != 0) {
      std::memcpy(out + moved[i].rawPointer, image.bytes + from.rawPointer, from.rawSize);
    }
  }
  if (trailerSize != 0) {
    std::memcpy(out + newTrailerStart, image.bytes + trailerStart,
                static_cast<std::size_t>(trailerSize));
  }

  // Headers.
  std::uint8_t* header = out + rsrc.headerOffset;
  PeWrite32(header + 8, static_cast<std::uint32_t>(resources.size()));
  PeWrite32(header + 16, static_cast<std::uint32_t>(newRawSize));
  for (std::size_t i = 0; i < moved.size(); ++i) {
    header = out + moved[i].headerOffset;
    PeWrite32(header + 12, moved[i].virtualAddress);
    if (moved[i].rawSize != 0) {
      PeWrite32(header + 20, moved[i].rawPointer);
    }
  }
  std::uint8_t* optional = out + image.optionalOffset;
  if ((rsrc.characteristics & kSectionInitializedData) != 0) {
    const std::uint32_t initialized = PeRead32(optional + 8);
    PeWrite32(optional + 8, static_cast<std::uint32_t>(initialized - rsrc.rawSize + newRawSize));
  }
  PeWrite32(optional + 56, static_cast<std::uint32_t>(virtualCursor));
  std::uint8_t* directories = optional + 96;
  PeWrite32(directories + 8 * kPeDirectoryResources + 4,
            static_cast<std::uint32_t>(resources.size()));
  const PeDirectory relocations = PeDataDirectory(image, kPeDirectoryRelocations);
  const int relocationSection = PeSectionOfRva(image, relocations.rva);
  if (relocations.rva != 0 && relocationSection > sectionIndex) {
    const PeSection& from = sections[relocationSection];
    const PeSection& to = moved[relocationSection - sectionIndex - 1];
    PeWrite32(directories + 8 * kPeDirectoryRelocations,
              relocations.rva - from.virtualAddress + to.virtualAddress);
  }
  if (image.pointerToSymbolTable != 0 && image.pointerToSymbolTable >= trailerStart) {
    PeWrite32(
        out + image.coffOffset + 8,
        static_cast<std::uint32_t>(image.pointerToSymbolTable - trailerStart + newTrailerStart));
  }
  const std::size_t checksumOffset = PeChecksumOffset(image);
  PeWrite32(out + checksumOffset, PeImageChecksum(out, output->size(), checksumOffset));
  return PeStatus{PeError::kNone, ""};
}
