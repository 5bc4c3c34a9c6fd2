// The application manifest of a program and the execution level it asks Windows for: the
// level attribute of its requestedExecutionLevel element. From Vista on, a program whose
// manifest says "requireAdministrator" is started only after the elevation prompt, and
// one that says "asInvoker" with the rights of whoever starts it.
//
// The manifest the loader reads for a program is resource 1 of type 24 (RT_MANIFEST), in
// whatever language it was linked with. Its text is XML in UTF-8; the level is found by
// a scan that knows XML's comments, processing instructions, CDATA sections and quoted
// attribute values, which is all it takes to tell the one element from text that only
// looks like it. Changing the level replaces the attribute's value and nothing else, so
// that the manifest stays what its author wrote, byte for byte, around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pe/pe_resources.h"

// As the edits of pe_resources.h spell numbered entries.
constexpr char kManifestResourceType[] = "#24";
constexpr char kProgramManifestName[] = "#1";

constexpr char kLevelAsInvoker[] = "asInvoker";
constexpr char kLevelHighestAvailable[] = "highestAvailable";
constexpr char kLevelRequireAdministrator[] = "requireAdministrator";

// What a manifest's text says of the execution level. `found` false with an empty
// `problem`: the manifest asks for no level (no requestedExecutionLevel element).
struct ManifestLevelText {
  bool found = false;
  std::size_t offset = 0;  // the level's value, between its quotes
  std::size_t length = 0;
  std::string problem;  // why the level cannot be told; empty when it can
};

ManifestLevelText FindManifestLevel(const std::uint8_t* text, std::size_t size);

// A program's manifest and its level.
struct ProgramLevel {
  bool manifest = false;  // the program carries one
  std::uint16_t language = 0;
  bool found = false;   // the manifest names a level
  std::string level;    // as written
  std::string problem;  // why the manifest or its level cannot be read; empty when they can
};

ProgramLevel ReadProgramLevel(const std::vector<PeResourceEntry>& entries);
// The same of a program file's bytes; a program whose resources cannot be listed has its
// reason in `problem`.
ProgramLevel ReadProgramLevel(const std::uint8_t* program, std::size_t size);

// A copy of `program` whose manifest asks for `level` (one of the kLevel values), every
// other byte of the manifest and its language as they were. A program that asks for it
// already is copied as it is. Refused, with `output` left empty, when the program has no
// manifest, more than one, or one whose level cannot be found.
PeStatus SetProgramLevel(const std::uint8_t* program, std::size_t size, const char* level,
                         std::vector<std::uint8_t>* output);
