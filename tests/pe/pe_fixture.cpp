/*
 * Helpers shared by the PE tests: fixture paths under UPD_PE_FIXTURES, readers that describe a
 * program's resources through the pe_resources parser, a PE checksum computed without that
 * library, and raw field accessors. Listing and lookup report parse failures as test failures and
 * go on with what they have, so a broken program gives an empty or partial result rather than an
 * exception.
 */
#include "tests/pe/pe_fixture.h"

#include <gtest/gtest.h>

#include "tools/pe/pe_resources.h"

// Presence is judged by package_a.exe alone.
bool PeFixturesPresent() {
  return FileExists(PeFixturePath("package_a.exe"));
}

std::string PeFixturePath(const std::string& name) {
  return std::string(UPD_PE_FIXTURES) + "/" + name;
}

Bytes LoadPeFixture(const std::string& name) {
  return ReadFileBytes(PeFixturePath(name));
}

// One line per entry, "type name language size codePage", so two programs can be compared entry by
// entry with one equality.
std::vector<std::string> ResourceListing(const Bytes& program) {
  std::vector<std::string> lines;
  PeImage image;
  PeStatus status = ParsePeImage(program.data(), program.size(), &image);
  EXPECT_TRUE(status.ok()) << status.reason;
  std::vector<PeResourceEntry> entries;
  status = ListPeResources(image, &entries);
  EXPECT_TRUE(status.ok()) << status.reason;
  for (const PeResourceEntry& entry : entries) {
    lines.push_back(PeResourceNameText(entry.type) + " " + PeResourceNameText(entry.name) + " " +
                    PeResourceNameText(entry.language) + " " + std::to_string(entry.size) + " " +
                    std::to_string(entry.codePage));
  }
  return lines;
}

// The language is compared as decimal text against PeResourceNameText, so 1041 matches an entry
// shown as "1041"; the first match wins and no match records a failure and returns empty bytes.
Bytes ResourceBytes(const Bytes& program, const std::string& type, const std::string& name,
                    std::uint16_t language) {
  PeImage image;
  std::vector<PeResourceEntry> entries;
  if (!ParsePeImage(program.data(), program.size(), &image).ok() ||
      !ListPeResources(image, &entries).ok()) {
    ADD_FAILURE() << "the program cannot be read";
    return {};
  }
  for (const PeResourceEntry& entry : entries) {
    if (PeResourceNameText(entry.type) == type && PeResourceNameText(entry.name) == name &&
        PeResourceNameText(entry.language) == std::to_string(language)) {
      return Bytes(entry.data, entry.data + entry.size);
    }
  }
  ADD_FAILURE() << "no resource " << type << " " << name << " " << language;
  return {};
}

// Zeroes the four checksum bytes, pads an odd length with one zero byte, adds little-endian 16-bit
// words, folds carries back into 16 bits and adds the file's unpadded length. Example: words
// 0xFFFF and 0x0002 sum to 0x10001, which folds to 0x0002; for that 4-byte file the result is 6.
std::uint32_t IndependentChecksum(const Bytes& file, std::size_t checksumOffset) {
  Bytes copy = file;
  for (std::size_t i = checksumOffset; i < checksumOffset + 4 && i < copy.size(); ++i) {
    copy[i] = 0;
  }
  if (copy.size() % 2 != 0) {
    copy.push_back(0);
  }
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < copy.size(); i += 2) {
    sum += copy[i] | (copy[i + 1] << 8);
  }
  while (sum >> 16 != 0) {
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<std::uint32_t>(sum + file.size());
}

std::uint32_t Field32(const Bytes& file, std::size_t offset) {
  return PeRead32(file.data() + offset);
}

void SetField32(Bytes* file, std::size_t offset, std::uint32_t value) {
  PeWrite32(file->data() + offset, value);
}

void SetField16(Bytes* file, std::size_t offset, std::uint16_t value) {
  PeWrite16(file->data() + offset, value);
}
