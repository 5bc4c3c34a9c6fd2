// Composing and taking apart the paths of a record, byte-wise but aware of double-byte
// characters (by the run's lead-byte rule): a double-byte character whose second byte
// is 0x5C is never cut.
#pragma once

#include <cstdint>

#include "package/names.h"

// How a name is spelt: a package name separates folders by '\' (or '/'); a name that
// came from the dialog is spelt as this platform spells it, with only the platform's
// separator between folders and every other byte its own (on the host a file name may
// contain a backslash).
enum class NameKind { Package, Platform };

// The separators of a name of that kind on this platform.
NameSeparators SeparatorsOf(NameKind kind);

// folder + name, with a package name's separators turned into the platform's.
// False (out untouched beyond its first byte) when the result does not fit in outSize.
bool JoinPath(const char* folder, const char* name, char* out, std::int32_t outSize,
              LeadByteRule isLead, NameKind kind = NameKind::Package);

// Splits a path chosen in the dialog at its last separator: folder gets everything up to
// and including it, name the rest. False when either part does not fit.
bool SplitChosenPath(const char* path, char* folder, std::int32_t folderSize, char* name,
                     std::int32_t nameSize, LeadByteRule isLead);

// A file chosen for a record whose source lies in a subfolder of the product (its
// package name has folder parts): when the chosen folder ends with those parts, as this
// platform compares names, root gets the chosen folder without them (the product's
// folder) and name the parts in this platform's spelling followed by chosenName, so
// that the record and every later one are composed from the product's folder. False
// when the name has no folder parts, the folder does not end with them, or a result
// does not fit.
bool ProductRootOfChoice(const char* packageName, const char* chosenFolder, const char* chosenName,
                         char* root, std::int32_t rootSize, char* name, std::int32_t nameSize,
                         LeadByteRule isLead);
