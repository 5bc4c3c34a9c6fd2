// Where a patcher carries its package: a resource of the restorer program, found by
// type, name and language. Whatever else a patcher carries beside the package takes the
// same name and language under a type of its own.
#pragma once

#include <cstdint>

constexpr char kPatcherResourceName[] = "Quillfj";
constexpr std::uint16_t kPatcherResourceLanguage = 1041;  // Japanese

constexpr char kPackageResourceType[] = "RCBIN";
// The checksum table of the package (package/checksum_table.h).
constexpr char kChecksumResourceType[] = "RCSUM";
// The product's name that the patcher's texts use, in code page 932 bytes.
constexpr char kTitleResourceType[] = "RCTITLE";
constexpr char kExtendedResourceType[] = "RCXBIN";  // the extended package
// The whole caption of the patcher's boxes that name the product (the final box), in code
// page 932 bytes, for an author whose title does not fit "<title>日本語化".
constexpr char kCaptionResourceType[] = "RCCAPT";
// Marks an undo patcher (one byte, '1'): its caption and its last box say that it undoes
// the patch.
constexpr char kUndoResourceType[] = "RCUNDO";
