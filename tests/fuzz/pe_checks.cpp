// The PE reader, the resource look-up and the embedding of a package on arbitrary bytes,
// in memory: what fuzz_patcher reaches through files and whole commands, here at the
// speed of the reader itself.
#include <string>
#include <utility>
#include <vector>

#include "package/package_resource_names.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tools/pe/package_resource.h"
#include "tools/pe/pe_image.h"
#include "tools/pe/pe_resources.h"
#include "tools/updpkg/package_input.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool Inside(const std::uint8_t* start, std::size_t size, const std::uint8_t* at,
            std::size_t length) {
  return at >= start && static_cast<std::size_t>(at - start) <= size &&
         length <= size - static_cast<std::size_t>(at - start);
}

// The first resource of `type` under the patcher's name and language, looked up the
// plain way, beside the reader's own look-up.
const PeResourceEntry* Carried(const std::vector<PeResourceEntry>& entries, const char* type) {
  for (const PeResourceEntry& entry : entries) {
    if (PeResourceMatches(entry, type, kPatcherResourceName, kPatcherResourceLanguage)) {
      return &entry;
    }
  }
  return nullptr;
}

bool Holds(const PeResourceEntry* entry, bool has, const Bytes& bytes) {
  if (entry == nullptr) {
    return !has;
  }
  return has && Bytes(entry->data, entry->data + entry->size) == bytes;
}

std::string CheckImage(std::size_t size, const PeImage& image) {
  for (const PeSection& section : image.sections) {
    if (section.headerOffset + 40 > size) {
      return "a section header was taken from past the end of the file";
    }
    const std::uint32_t extent = PeSectionExtent(section);
    if (extent == 0) {
      continue;
    }
    const int found = PeSectionOfRva(image, section.virtualAddress);
    if (found < 0) {
      return "the section holding a section's own first address was not found";
    }
    const PeSection& holder = image.sections[static_cast<std::size_t>(found)];
    if (section.virtualAddress < holder.virtualAddress ||
        section.virtualAddress - holder.virtualAddress >= PeSectionExtent(holder)) {
      return "an address was placed in a section that does not hold it";
    }
  }
  for (std::uint32_t index = 0; index < image.directories.size(); ++index) {
    const PeDirectory directory = PeDataDirectory(image, index);
    std::size_t offset = 0;
    // An empty directory names no bytes, wherever it points.
    if (directory.size != 0 && PeRvaToOffset(image, directory.rva, directory.size, &offset) &&
        (offset > size || directory.size > size - offset)) {
      return "a data directory was placed outside the file";
    }
  }
  return "";
}

// A table's stand-in: the embedding must carry it whatever it holds.
const std::uint8_t kTableBytes[] = {'s', 'u', 'm', 's', 0, 1, 2, 3, 0xFF};

// Embeds another package (and a table, or none) into the program and reads the copy
// back: the new package and table are there, and what else the patcher carried is kept.
std::string CheckEmbedding(const std::uint8_t* bytes, std::size_t size, const PackageInput& before,
                           bool withTable) {
  Bytes package = before.package;
  package.push_back(static_cast<std::uint8_t>(size));
  const std::uint32_t tableSize = withTable ? sizeof kTableBytes : 0;
  Bytes output;
  const PeStatus embedded =
      EmbedPatcherResources(bytes, size, package.data(), static_cast<std::uint32_t>(package.size()),
                            kTableBytes, tableSize, &output);
  if (!embedded.ok()) {
    return embedded.reason.empty() ? "the embedding refused a program without saying why" : "";
  }
  PeImage image;
  if (!ParsePeImage(output.data(), output.size(), &image).ok()) {
    return "the program the embedding wrote does not read back";
  }
  const std::size_t checksumAt = PeChecksumOffset(image);
  if (checksumAt + 4 > output.size() ||
      PeRead32(output.data() + checksumAt) !=
          PeImageChecksum(output.data(), output.size(), checksumAt)) {
    return "the program the embedding wrote has a checksum that is not its own";
  }
  PackageInput after;
  std::string problem;
  if (!TakePackageInput(std::move(output), &after, &problem) || !after.fromPatcher) {
    return "the program the embedding wrote carries no package: " + problem;
  }
  if (after.package != package) {
    return "the program the embedding wrote carries other bytes than the package given";
  }
  if (after.hasSums != withTable ||
      (withTable && after.sums != Bytes(kTableBytes, kTableBytes + tableSize))) {
    return "the program the embedding wrote carries another table than the one given";
  }
  if (after.hasExtended != before.hasExtended || after.extended != before.extended ||
      after.hasTitle != before.hasTitle || after.title != before.title) {
    return "the embedding lost or changed the extended package or the title";
  }
  return "";
}

}  // namespace

std::string CheckPeBytes(const std::uint8_t* bytes, std::size_t size) {
  PackageInput input;
  std::string problem;
  const bool carried = TakePackageInput(Bytes(bytes, bytes + size), &input, &problem);
  PeImage image;
  const PeStatus parsed = ParsePeImage(bytes, size, &image);
  const PeStatus program = CheckPackageProgram(bytes, size);
  if (parsed.error == PeError::kNotPe) {
    if (!carried || input.fromPatcher || input.package != Bytes(bytes, bytes + size)) {
      return "bytes without a program's headers were not taken as the package itself";
    }
    return program.error == PeError::kNotPe ? ""
                                            : "the package check took bytes for a program "
                                              "that the reader did not";
  }
  if (!input.fromPatcher) {
    return "a file with a program's headers was taken as a package";
  }
  if (carried != program.ok()) {
    return "the reader and the package check disagree on whether the program carries a package";
  }
  if (!parsed.ok()) {
    return carried ? "a package was taken from a program whose headers are broken" : "";
  }
  std::string broken = CheckImage(size, image);
  if (!broken.empty()) {
    return broken;
  }
  std::vector<PeResourceEntry> entries;
  if (!ListPeResources(image, &entries).ok()) {
    return carried ? "a package was taken from a program whose resources do not read" : "";
  }
  for (const PeResourceEntry& entry : entries) {
    // An empty resource names no bytes, wherever its data are said to lie.
    if (entry.size != 0 && !Inside(bytes, size, entry.data, entry.size)) {
      return "a resource's data lies outside the file";
    }
    for (const PeResourceName* name : {&entry.type, &entry.name, &entry.language}) {
      if (!name->named && PeResourceNameText(*name) != std::to_string(name->id)) {
        return "a numbered resource name is shown as another number";
      }
    }
  }
  struct Part {
    const char* type;
    bool has;
    const Bytes* bytes;
  };
  const Bytes title(input.title.begin(), input.title.end());
  const Part parts[] = {Part{kPackageResourceType, carried, &input.package},
                        Part{kChecksumResourceType, input.hasSums, &input.sums},
                        Part{kExtendedResourceType, input.hasExtended, &input.extended},
                        Part{kTitleResourceType, input.hasTitle, &title}};
  for (const Part& part : parts) {
    // Without a package the reader stops: it takes nothing beside one.
    if (!carried && part.bytes != &input.package) {
      continue;
    }
    if (!Holds(Carried(entries, part.type), part.has, *part.bytes)) {
      return std::string("the program's resource ") + part.type +
             " was not read as the directory holds it";
    }
  }
  // The look-up that embed uses reads the whole program again: one kind an input is
  // enough, the input's size choosing which.
  const char* asked = parts[size % 4].type;
  if (CarriesPatcherResource(bytes, size, asked) != (Carried(entries, asked) != nullptr)) {
    return std::string("the look-up of the resource ") + asked + " disagrees with the directory";
  }
  if (!carried) {
    return "";
  }
  // The table or none, as the program's size chooses: both ways are reached.
  return CheckEmbedding(bytes, size, input, size % 2 == 0);
}
