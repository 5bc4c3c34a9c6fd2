#include "tools/pe/package_resource.h"

#include <string>

#include "tools/pe/pe_resources.h"

PeStatus CheckPackageProgram(const std::uint8_t* program, std::size_t size) {
  PeImage image;
  PeStatus status = ParsePeImage(program, size, &image);
  if (!status.ok()) {
    return status;
  }
  std::vector<PeResourceEntry> entries;
  status = ListPeResources(image, &entries);
  if (!status.ok()) {
    return status;
  }
  for (const PeResourceEntry& entry : entries) {
    if (PeResourceMatches(entry, kPackageResourceType, kPatcherResourceName,
                          kPatcherResourceLanguage)) {
      return status;
    }
  }
  return PeStatus{PeError::kNoResource, std::string("the program holds no resource \"") +
                                            kPackageResourceType + "\" \"" + kPatcherResourceName +
                                            "\" of language " +
                                            std::to_string(kPatcherResourceLanguage)};
}

PeStatus EmbedPackageResource(const std::uint8_t* program, std::size_t size,
                              const std::uint8_t* package, std::uint32_t packageSize,
                              std::vector<std::uint8_t>* output) {
  return ReplacePeResource(program, size, kPackageResourceType, kPatcherResourceName,
                           kPatcherResourceLanguage, package, packageSize, output);
}
