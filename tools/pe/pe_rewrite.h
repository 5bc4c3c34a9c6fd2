// Writing a program file anew around a new resource section.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/pe/pe_image.h"

// Which section holds the resource directory, and whether the program can take a
// resource section of another size: the directory starts its section, nothing else the
// loader reads lies in it, and every section behind it is discardable (so that nothing
// but the base relocation directory refers to where it is). -1 with the reason otherwise.
PeStatus FindMovableResourceSection(const PeImage& image, int* sectionIndex);

// The program with `resources` (laid out for the section's unchanged RVA) as the new
// contents of section `sectionIndex`, the sections behind it moved up or down to follow
// it, and the headers and checksum made to fit.
PeStatus RewriteWithResourceSection(const PeImage& image, int sectionIndex,
                                    const std::vector<std::uint8_t>& resources,
                                    std::vector<std::uint8_t>* output);
