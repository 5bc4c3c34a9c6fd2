/*
 * Checks for and writes the patcher's resources in a 32-bit Windows program, using the resource
 * listing and editing calls from pe_resources.h. CheckPackageProgram and CarriesPatcherResource
 * list a program's resources and look for an entry under the patcher's name and language. The two
 * Embed functions hand their edits to ReplacePeResource or EditPeResources, which build the
 * changed copy in `output`.
 */
#include "tools/pe/package_resource.h"

#include <string>

#include "tools/pe/pe_resources.h"

// Any failure from listing the resources is passed on unchanged, so a file without a resource
// directory reports that error and not kNoResource.
PeStatus CheckPackageProgram(const std::uint8_t* program, std::size_t size) {
  PeImage image;
  std::vector<PeResourceEntry> entries;
  const PeStatus status = ListProgramResources(program, size, &image, &entries);
  if (!status.ok()) {
    return status;
  }
  for (const PeResourceEntry& entry : entries) {
    if (PeResourceMatches(entry, kPackageResourceType, kPatcherResourceName,
                          kPatcherResourceLanguage)) {
      // The listing's ok status is returned on the first match; later entries are not looked at.
      return status;
    }
  }
  return PeStatus{PeError::kNoResource, std::string("the program holds no resource \"") +
                                            kPackageResourceType + "\" \"" + kPatcherResourceName +
                                            "\" of language " +
                                            std::to_string(kPatcherResourceLanguage)};
}

// Every parse or listing failure comes back as false, the same answer as a program that simply
// lacks the resource.
bool CarriesPatcherResource(const std::uint8_t* program, std::size_t size, const char* type) {
  PeImage image;
  std::vector<PeResourceEntry> entries;
  // The short-circuit keeps ListPeResources from running on an image that failed to parse.
  if (!ParsePeImage(program, size, &image).ok() || !ListPeResources(image, &entries).ok()) {
    return false;
  }
  for (const PeResourceEntry& entry : entries) {
    if (PeResourceMatches(entry, type, kPatcherResourceName, kPatcherResourceLanguage)) {
      return true;
    }
  }
  return false;
}

PeStatus EmbedPackageResource(const std::uint8_t* program, std::size_t size,
                              const std::uint8_t* package, std::uint32_t packageSize,
                              std::vector<std::uint8_t>* output) {
  return ReplacePeResource(program, size, kPackageResourceType, kPatcherResourceName,
                           kPatcherResourceLanguage, package, packageSize, output);
}

PeStatus EmbedPatcherResources(const std::uint8_t* program, std::size_t size,
                               const std::uint8_t* package, std::uint32_t packageSize,
                               const std::uint8_t* sums, std::uint32_t sumsSize,
                               std::vector<std::uint8_t>* output) {
  // A table left from the package an earlier patcher carried would not fit this one.
  const PeResourceEdit table = sumsSize != 0 ? PeResourceEdit{PeEditKind::kPut,
                                                              kChecksumResourceType,
                                                              kPatcherResourceName,
                                                              kPatcherResourceLanguage,
                                                              sums,
                                                              sumsSize}
                                             : PeResourceEdit{PeEditKind::kRemove,
                                                              kChecksumResourceType,
                                                              kPatcherResourceName,
                                                              kPatcherResourceLanguage,
                                                              nullptr,
                                                              0};
  // Both edits go in one list to a single EditPeResources call: the package as kReplace, the table
  // as kPut or kRemove.
  return EditPeResources(program, size,
                         {{PeEditKind::kReplace, kPackageResourceType, kPatcherResourceName,
                           kPatcherResourceLanguage, package, packageSize},
                          table},
                         output);
}
