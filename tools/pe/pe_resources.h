// The resources of a PE32 program: listing them, reading one, and writing a copy of the
// program in which one resource holds other bytes.
//
// The resource directory is a tree of three levels (type, name, language). Each
// directory table is 16 bytes (characteristics, time stamp, version, then the number of
// named entries and of numbered entries) followed by 8-byte entries: a name (high bit
// set: offset of a length-prefixed UTF-16 string; clear: a 16-bit number) and a value
// (high bit set: offset of the next directory; clear: offset of a 16-byte data entry
// holding the data's RVA, size and code page). Offsets count from the start of the
// resource directory; the data's address is an RVA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pe/pe_image.h"

struct PeResourceName {
  bool named;
  std::uint16_t id;     // numbered entries
  std::u16string text;  // named entries, as stored
};

struct PeResourceEntry {
  PeResourceName type;
  PeResourceName name;
  PeResourceName language;
  std::uint32_t size;
  std::uint32_t codePage;
  const std::uint8_t* data;  // inside the image's bytes
};

// A name for people: the string of a named entry, the decimal number of a numbered one.
std::string PeResourceNameText(const PeResourceName& name);

// Every resource, in the order of the directory (types, then names, then languages).
PeStatus ListPeResources(const PeImage& image, std::vector<PeResourceEntry>* entries);

// A program's bytes read as an image and its resources listed: the first step of every
// reading or edit of a program's resources. The entries point into `program`.
PeStatus ListProgramResources(const std::uint8_t* program, std::size_t size, PeImage* image,
                              std::vector<PeResourceEntry>* entries);

// Resource names are matched as the platform's resource look-up does: without regard to
// the case of ASCII letters, and "#N" (a '#' and decimal digits) as the numbered entry N.
// The language must be equal.
bool PeResourceMatches(const PeResourceEntry& entry, const char* type, const char* name,
                       std::uint16_t language);

// A copy of the program whose resource (type, name, language) holds `data`. The whole
// resource section is written anew and stays where it was; sections behind it that the
// loader discards after start-up (the base relocations) move with its new end, and the
// image size, the section sizes, the data directories and the checksum are made to fit.
PeStatus ReplacePeResource(const std::uint8_t* bytes, std::size_t size, const char* type,
                           const char* name, std::uint16_t language, const std::uint8_t* data,
                           std::uint32_t dataSize, std::vector<std::uint8_t>* output);

// What one edit does to the resource (type, name, language).
enum class PeEditKind {
  kReplace,  // give it `data`; the program must hold it
  kPut,      // give it `data`, adding it when the program lacks it
  kRemove,   // take it out when the program holds it, with a name or type left empty
};

struct PeResourceEdit {
  PeEditKind kind;
  const char* type;
  const char* name;
  std::uint16_t language;
  const std::uint8_t* data;  // kReplace and kPut
  std::uint32_t dataSize;
};

// ReplacePeResource for several resources at once, in one new resource section. A type or
// name "#N" is the numbered entry N, as PeResourceMatches reads it. An added resource gets
// its named type and name in upper case, sorted in where the resource compiler
// puts them (named entries first, by their upper-case text, numbered ones after), so that
// adding a resource and removing it again give back the program as it was.
PeStatus EditPeResources(const std::uint8_t* bytes, std::size_t size,
                         const std::vector<PeResourceEdit>& edits,
                         std::vector<std::uint8_t>* output);
