/*
 * Reads and changes the level attribute of the requestedExecutionLevel element in a program's
 * manifest resource. A small byte scanner passes over comments, CDATA sections, processing
 * instructions, declarations and end tags as whole units. Inside each start tag it reads the
 * attributes and records the offset and length of the level value. ReadProgramLevel picks the
 * program's manifest from the resource entries and reports the level, or a problem that stops any
 * change. SetProgramLevel then splices the new text in place of the old value and writes the
 * manifest back through EditPeResources. Only 8-bit text is scanned; a manifest with a UTF-16 byte
 * order mark is refused.
 */
#include "tools/pe/pe_manifest.h"

#include <cstring>

namespace {

constexpr char kLevelElement[] = "requestedExecutionLevel";

// `at` is the read position and stays at most `size`; At and SkipPast compute size - at and rely
// on that.
struct Scanner {
  const std::uint8_t* text;
  std::size_t size;
  std::size_t at;
};

bool At(const Scanner& scanner, const char* what) {
  const std::size_t length = std::strlen(what);
  return scanner.size - scanner.at >= length &&
         std::memcmp(scanner.text + scanner.at, what, length) == 0;
}

// Moves past the next `end`; false when the text ends first.
bool SkipPast(Scanner* scanner, const char* end) {
  const std::size_t length = std::strlen(end);
  // The loop condition stops the search once fewer than `length` bytes remain, so the comparison
  // never reads past the text.
  for (; scanner->size - scanner->at >= length; ++scanner->at) {
    if (std::memcmp(scanner->text + scanner->at, end, length) == 0) {
      scanner->at += length;
      return true;
    }
  }
  scanner->at = scanner->size;
  return false;
}

bool IsSpace(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void SkipSpaces(Scanner* scanner) {
  while (scanner->at < scanner->size && IsSpace(scanner->text[scanner->at])) {
    ++scanner->at;
  }
}

// An element's or an attribute's name, up to what ends a name inside a tag.
std::string ReadName(Scanner* scanner) {
  const std::size_t start = scanner->at;
  while (scanner->at < scanner->size) {
    const std::uint8_t c = scanner->text[scanner->at];
    // Stopping at '<' keeps a name from running into the next tag; an empty name is left for the
    // caller to reject.
    if (IsSpace(c) || c == '/' || c == '>' || c == '=' || c == '<') {
      break;
    }
    ++scanner->at;
  }
  return std::string(reinterpret_cast<const char*>(scanner->text) + start, scanner->at - start);
}

// The name without its namespace prefix: the manifests Microsoft's tools write spell the
// element "asmv3:requestedExecutionLevel" as often as without one.
std::string LocalPart(const std::string& name) {
  // Only the text after the last colon counts, so any prefix matches, and a name without a colon
  // is kept whole.
  const std::size_t colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

ManifestLevelText Problem(const std::string& problem) {
  ManifestLevelText result;
  result.problem = problem;
  return result;
}

// The attributes of the start tag whose name was just read, up to its '>'; the value of
// `level` where the tag is the element. False with the problem when the tag is malformed.
bool ReadAttributes(Scanner* scanner, bool element, ManifestLevelText* result) {
  bool level = false;  // of this tag: another element's counts as another element
  for (;;) {
    SkipSpaces(scanner);
    if (scanner->at >= scanner->size) {
      result->problem = "a tag runs to the end of the manifest";
      return false;
    }
    const std::uint8_t c = scanner->text[scanner->at];
    if (c == '>') {
      ++scanner->at;
      return true;
    }
    // A '/' is stepped over, so a self-closing tag such as <x a="1"/> ends at its '>'.
    if (c == '/') {
      ++scanner->at;
      continue;
    }
    const std::string attribute = ReadName(scanner);
    SkipSpaces(scanner);
    if (attribute.empty() || scanner->at >= scanner->size || scanner->text[scanner->at] != '=') {
      result->problem = "a tag whose attributes are not name=\"value\"";
      return false;
    }
    ++scanner->at;
    SkipSpaces(scanner);
    // At the end of the text, the quote reads as 0 and so fails the check below.
    const std::uint8_t quote = scanner->at < scanner->size ? scanner->text[scanner->at] : 0;
    if (quote != '"' && quote != '\'') {
      result->problem = "an attribute value without quotes";
      return false;
    }
    const std::size_t start = scanner->at + 1;
    // The closing quote is searched for only after the opening one; the earlier check keeps start
    // at most `size`.
    const void* end = std::memchr(scanner->text + start, quote, scanner->size - start);
    if (end == nullptr) {
      result->problem = "an attribute value runs to the end of the manifest";
      return false;
    }
    const std::size_t length = static_cast<const std::uint8_t*>(end) - (scanner->text + start);
    // The level of any other element is read past but not recorded.
    if (element && attribute == "level") {
      if (level) {
        result->problem = "its requestedExecutionLevel has two level attributes";
        return false;
      }
      level = true;
      result->found = true;
      // The offset counts from the start of the manifest text and excludes the quotes, so the
      // value can be spliced with its quotes left in place.
      result->offset = start;
      result->length = length;
    }
    // Scanning resumes just past the closing quote.
    scanner->at = start + length + 1;
  }
}

// The manifest the loader reads, when the program has exactly one; `count` says how many.
const PeResourceEntry* ProgramManifest(const std::vector<PeResourceEntry>& entries, int* count) {
  const PeResourceEntry* found = nullptr;
  *count = 0;
  for (const PeResourceEntry& entry : entries) {
    // Passing each entry's own language as the language to match accepts every language, so
    // manifests in several languages are all counted.
    if (PeResourceMatches(entry, kManifestResourceType, kProgramManifestName, entry.language.id)) {
      found = &entry;
      *count += 1;
    }
  }
  return *count == 1 ? found : nullptr;
}

}  // namespace

ManifestLevelText FindManifestLevel(const std::uint8_t* text, std::size_t size) {
  // FF FE and FE FF are the two UTF-16 byte order marks.
  if (size >= 2 && ((text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF))) {
    return Problem("the manifest is in UTF-16, which is not read here");
  }
  Scanner scanner{text, size, 0};
  ManifestLevelText result;
  int elements = 0;
  while (scanner.at < scanner.size) {
    if (text[scanner.at] != '<') {
      ++scanner.at;
      continue;
    }
    // What is no start tag is passed over whole: a commented-out element asks for nothing.
    const struct {
      const char* start;
      const char* end;
      const char* what;
    } kSkipped[] = {{"<!--", "-->", "a comment"},
                    {"<![CDATA[", "]]>", "a CDATA section"},
                    {"<?", "?>", "a processing instruction"},
                    {"<!", ">", "a declaration"},
                    {"</", ">", "an end tag"}};
    bool skipped = false;
    for (const auto& kind : kSkipped) {
      if (At(scanner, kind.start)) {
        if (!SkipPast(&scanner, kind.end)) {
          return Problem(std::string(kind.what) + " runs to the end of the manifest");
        }
        skipped = true;
        break;
      }
    }
    if (skipped) {
      continue;
    }
    // Steps over the '<' so that ReadName starts at the tag's name.
    ++scanner.at;
    const std::string name = ReadName(&scanner);
    if (name.empty()) {
      return Problem("a '<' that starts no tag");
    }
    const bool element = LocalPart(name) == kLevelElement;
    elements += element ? 1 : 0;
    // All tags share one result; a second element's level would overwrite the first, but that case
    // is rejected below by the element count.
    if (!ReadAttributes(&scanner, element, &result)) {
      return Problem(result.problem);
    }
  }
  if (elements > 1) {
    return Problem(std::to_string(elements) + " requestedExecutionLevel elements");
  }
  if (elements == 1 && !result.found) {
    return Problem("its requestedExecutionLevel has no level attribute");
  }
  return result;
}

ProgramLevel ReadProgramLevel(const std::vector<PeResourceEntry>& entries) {
  ProgramLevel result;
  int count = 0;
  const PeResourceEntry* manifest = ProgramManifest(entries, &count);
  // manifest is true even when several were found, so the caller can tell "several manifests"
  // apart from "none".
  result.manifest = count > 0;
  if (count > 1) {
    result.problem = std::to_string(count) + " manifests (resource 1 of type 24 in " +
                     std::to_string(count) + " languages)";
    return result;
  }
  if (manifest == nullptr) {
    return result;
  }
  result.language = manifest->language.id;
  const ManifestLevelText text = FindManifestLevel(manifest->data, manifest->size);
  result.problem = text.problem;
  result.found = text.found;
  if (text.found) {
    result.level.assign(reinterpret_cast<const char*>(manifest->data) + text.offset, text.length);
  }
  return result;
}

ProgramLevel ReadProgramLevel(const std::uint8_t* program, std::size_t size) {
  PeImage image;
  std::vector<PeResourceEntry> entries;
  const PeStatus status = ListProgramResources(program, size, &image, &entries);
  // A program without a resource directory is not an error here; it reads as one with no manifest.
  if (!status.ok() && status.error != PeError::kNoResources) {
    ProgramLevel result;
    result.problem = status.reason;
    return result;
  }
  return ReadProgramLevel(entries);
}

PeStatus SetProgramLevel(const std::uint8_t* program, std::size_t size, const char* level,
                         std::vector<std::uint8_t>* output) {
  output->clear();
  PeImage image;
  std::vector<PeResourceEntry> entries;
  const PeStatus status = ListProgramResources(program, size, &image, &entries);
  if (!status.ok()) {
    return status;
  }
  const ProgramLevel current = ReadProgramLevel(entries);
  if (!current.manifest) {
    return PeStatus{PeError::kNoResource,
                    "the program carries no manifest (resource 1 of type 24) to ask for an "
                    "execution level in"};
  }
  if (!current.problem.empty()) {
    return PeStatus{PeError::kUnsupported,
                    "the execution level of its manifest cannot be read: " + current.problem};
  }
  if (!current.found) {
    return PeStatus{PeError::kUnsupported,
                    "its manifest asks for no execution level (it has no requestedExecutionLevel "
                    "element to change)"};
  }
  // An unchanged level returns a byte-for-byte copy with no resource edit.
  if (current.level == level) {
    output->assign(program, program + size);
    return status;
  }
  int count = 0;
  // The checks above guarantee exactly one manifest whose level was found, so manifest is not null
  // and text.offset is valid.
  const PeResourceEntry* manifest = ProgramManifest(entries, &count);
  const ManifestLevelText text = FindManifestLevel(manifest->data, manifest->size);
  // The new manifest is the bytes before the value, then the new level, then the rest: replacing
  // "asInvoker" (9 bytes) with "requireAdministrator" (20) makes it 11 bytes longer.
  std::vector<std::uint8_t> changed(manifest->data, manifest->data + text.offset);
  changed.insert(changed.end(), level, level + std::strlen(level));
  changed.insert(changed.end(), manifest->data + text.offset + text.length,
                 manifest->data + manifest->size);
  return EditPeResources(
      program, size,
      {{PeEditKind::kReplace, kManifestResourceType, kProgramManifestName, current.language,
        changed.data(), static_cast<std::uint32_t>(changed.size())}},
      output);
}
