#include "tools/pe/pe_resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/pe/pe_rewrite.h"

namespace {

constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::size_t kDirectoryHeaderSize = 16;
constexpr std::size_t kDirectoryEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
constexpr int kLeafLevel = 2;  // type (0), name (1), language (2) entries
// Every entry visited while reading counts against this, so that directories that share
// subdirectories cannot make the walk explode.
constexpr std::int64_t kEntryBudget = 1 << 16;
constexpr std::uint64_t kMaxSectionSize = 0x7FFFFFFFu;

struct ResourceNode {
  PeResourceName id;
  // Directory nodes: the 12 bytes before the entry counts (characteristics, time stamp,
  // version), kept as they were.
  std::uint8_t header[12];
  std::vector<ResourceNode> children;
  // Leaves (language entries).
  bool leaf;
  const std::uint8_t* data;
  std::uint32_t size;
  std::uint32_t codePage;
  std::uint32_t reserved;
  // Where the node lands in the new section.
  std::uint64_t directoryOffset;
  std::uint64_t nameOffset;
  std::uint64_t dataEntryOffset;
  std::uint64_t dataOffset;
};

struct TreeReader {
  const PeImage* image;
  const std::uint8_t* base;  // start of the resource directory in the file
  std::size_t limit;         // bytes of the section's raw data from there on
  std::int64_t budget;
};

PeStatus Malformed(const std::string& reason) {
  return PeStatus{PeError::kMalformed, "the resource directory is damaged: " + reason};
}

bool InsideTree(const TreeReader& reader, std::uint64_t offset, std::uint64_t length) {
  return offset <= reader.limit && length <= reader.limit - offset;
}

PeStatus ReadEntryName(const TreeReader& reader, std::uint32_t field, PeResourceName* name) {
  *name = PeResourceName{false, 0, {}};
  if ((field & kHighBit) == 0) {
    name->id = static_cast<std::uint16_t>(field);
    return PeStatus{PeError::kNone, ""};
  }
  const std::uint32_t offset = field & ~kHighBit;
  if (!InsideTree(reader, offset, 2)) {
    return Malformed("a name lies outside the section");
  }
  const std::uint16_t length = PeRead16(reader.base + offset);
  if (!InsideTree(reader, std::uint64_t{offset} + 2, std::uint64_t{length} * 2)) {
    return Malformed("a name runs past the end of the section");
  }
  name->named = true;
  for (std::uint16_t i = 0; i < length; ++i) {
    name->text.push_back(static_cast<char16_t>(PeRead16(reader.base + offset + 2 + 2 * i)));
  }
  return PeStatus{PeError::kNone, ""};
}

PeStatus ReadDirectory(TreeReader* reader, std::uint32_t offset, int level, ResourceNode* node) {
  if (!InsideTree(*reader, offset, kDirectoryHeaderSize)) {
    return Malformed("a directory table lies outside the section");
  }
  const std::uint8_t* table = reader->base + offset;
  std::memcpy(node->header, table, sizeof node->header);
  const std::uint32_t count = std::uint32_t{PeRead16(table + 12)} + PeRead16(table + 14);
  if (!InsideTree(*reader, std::uint64_t{offset} + kDirectoryHeaderSize,
                  std::uint64_t{count} * kDirectoryEntrySize)) {
    return Malformed("a directory table runs past the end of the section");
  }
  reader->budget -= count;
  if (reader->budget < 0) {
    return Malformed("too many entries");
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = table + kDirectoryHeaderSize + kDirectoryEntrySize * i;
    ResourceNode child{};
    PeStatus status = ReadEntryName(*reader, PeRead32(entry), &child.id);
    if (!status.ok()) {
      return status;
    }
    const std::uint32_t value = PeRead32(entry + 4);
    const bool isDirectory = (value & kHighBit) != 0;
    if (level < kLeafLevel) {
      if (!isDirectory) {
        return PeStatus{PeError::kUnsupported,
                        "the resource tree has data above the language level"};
      }
      status = ReadDirectory(reader, value & ~kHighBit, level + 1, &child);
      if (!status.ok()) {
        return status;
      }
    } else {
      if (isDirectory) {
        return PeStatus{PeError::kUnsupported,
                        "the resource tree is deeper than type, name and language"};
      }
      if (!InsideTree(*reader, value, kDataEntrySize)) {
        return Malformed("a data entry lies outside the section");
      }
      const std::uint8_t* dataEntry = reader->base + value;
      child.leaf = true;
      const std::uint32_t rva = PeRead32(dataEntry);
      child.size = PeRead32(dataEntry + 4);
      child.codePage = PeRead32(dataEntry + 8);
      child.reserved = PeRead32(dataEntry + 12);
      std::size_t dataOffset = 0;
      if (!PeRvaToOffset(*reader->image, rva, child.size, &dataOffset)) {
        return Malformed("the data of a resource lie outside the file");
      }
      child.data = reader->image->bytes + dataOffset;
    }
    node->children.push_back(std::move(child));
  }
  return PeStatus{PeError::kNone, ""};
}

PeStatus ReadResourceTree(const PeImage& image, ResourceNode* root) {
  const PeDirectory directory = PeDataDirectory(image, kPeDirectoryResources);
  if (directory.rva == 0 || directory.size == 0) {
    return PeStatus{PeError::kNoResources, "the program has no resources"};
  }
  const int index = PeSectionOfRva(image, directory.rva);
  std::size_t start = 0;
  if (index < 0 || !PeRvaToOffset(image, directory.rva, kDirectoryHeaderSize, &start)) {
    return Malformed("its address lies in no section's data");
  }
  const PeSection& section = image.sections[index];
  TreeReader reader{&image, image.bytes + start,
                    std::size_t{section.rawPointer} + section.rawSize - start, kEntryBudget};
  *root = ResourceNode{};
  return ReadDirectory(&reader, 0, 0, root);
}

void Flatten(const ResourceNode& root, std::vector<PeResourceEntry>* entries) {
  for (const ResourceNode& type : root.children) {
    for (const ResourceNode& name : type.children) {
      for (const ResourceNode& language : name.children) {
        entries->push_back(PeResourceEntry{type.id, name.id, language.id, language.size,
                                           language.codePage, language.data});
      }
    }
  }
}

char AsciiUpper(char16_t c) {
  if (c >= u'a' && c <= u'z') {
    return static_cast<char>(c - u'a' + 'A');
  }
  return c < 0x80 ? static_cast<char>(c) : '\0';
}

// "#24" is the numbered entry 24, as the platform's look-up reads a name that starts with
// '#'; RT_MANIFEST and the program's manifest are numbered, not named.
bool NumberedName(const char* text, std::uint16_t* id) {
  if (text[0] != '#' || text[1] == '\0') {
    return false;
  }
  std::uint32_t value = 0;
  for (const char* c = text + 1; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') {
      return false;
    }
    value = value * 10 + static_cast<std::uint32_t>(*c - '0');
    if (value > 0xFFFF) {
      return false;
    }
  }
  *id = static_cast<std::uint16_t>(value);
  return true;
}

bool NameMatches(const PeResourceName& name, const char* wanted) {
  std::uint16_t id = 0;
  if (NumberedName(wanted, &id)) {
    return !name.named && name.id == id;
  }
  const std::size_t length = std::strlen(wanted);
  if (!name.named || name.text.size() != length) {
    return false;
  }
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t c = name.text[i];
    if (c >= 0x80 || AsciiUpper(c) != AsciiUpper(static_cast<unsigned char>(wanted[i]))) {
      return false;
    }
  }
  return true;
}

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Layout of the new section, in the order the linker uses: every directory table
// (depth first), then the name strings, then the data entries, then the data; the data
// entries and each resource's data on an 8-byte boundary: the linker's own layout, so that a
// program whose package was replaced is laid out as one linked with that package.
std::uint64_t LayOut(ResourceNode* root) {
  std::vector<ResourceNode*> directories;
  std::vector<ResourceNode*> all;
  std::vector<ResourceNode*> leaves;
  // Depth-first, iteratively: the tree has three levels.
  directories.push_back(root);
  for (ResourceNode& type : root->children) {
    all.push_back(&type);
    directories.push_back(&type);
    for (ResourceNode& name : type.children) {
      all.push_back(&name);
      directories.push_back(&name);
      for (ResourceNode& language : name.children) {
        all.push_back(&language);
        leaves.push_back(&language);
      }
    }
  }
  std::uint64_t at = 0;
  for (ResourceNode* directory : directories) {
    directory->directoryOffset = at;
    at += kDirectoryHeaderSize + kDirectoryEntrySize * directory->children.size();
  }
  for (ResourceNode* node : all) {
    if (node->id.named) {
      node->nameOffset = at;
      at += 2 + 2 * std::uint64_t{node->id.text.size()};
    }
  }
  at = AlignUp(at, 8);
  for (ResourceNode* leaf : leaves) {
    leaf->dataEntryOffset = at;
    at += kDataEntrySize;
  }
  std::uint64_t end = at;
  for (ResourceNode* leaf : leaves) {
    at = AlignUp(at, 8);
    leaf->dataOffset = at;
    at += leaf->size;
    // An empty resource last would point just past the section, at no section at all,
    // and the directory would no longer read: it keeps a byte of the section for itself.
    end = std::max(at, leaf->dataOffset + (leaf->size == 0 ? 1 : 0));
  }
  // The linker ends the section on an 8-byte boundary too.
  return AlignUp(std::max(at, end), 8);
}

void WriteDirectory(const ResourceNode& directory, std::uint32_t sectionRva, std::uint8_t* out) {
  std::uint8_t* table = out + directory.directoryOffset;
  std::memcpy(table, directory.header, sizeof directory.header);
  std::uint16_t named = 0;
  for (const ResourceNode& child : directory.children) {
    named = static_cast<std::uint16_t>(named + (child.id.named ? 1 : 0));
  }
  PeWrite16(table + 12, named);
  PeWrite16(table + 14, static_cast<std::uint16_t>(directory.children.size() - named));
  std::uint8_t* entry = table + kDirectoryHeaderSize;
  for (const ResourceNode& child : directory.children) {
    if (child.id.named) {
      PeWrite32(entry, kHighBit | static_cast<std::uint32_t>(child.nameOffset));
      std::uint8_t* text = out + child.nameOffset;
      PeWrite16(text, static_cast<std::uint16_t>(child.id.text.size()));
      for (std::size_t i = 0; i < child.id.text.size(); ++i) {
        PeWrite16(text + 2 + 2 * i, child.id.text[i]);
      }
    } else {
      PeWrite32(entry, child.id.id);
    }
    if (child.leaf) {
      PeWrite32(entry + 4, static_cast<std::uint32_t>(child.dataEntryOffset));
      std::uint8_t* dataEntry = out + child.dataEntryOffset;
      PeWrite32(dataEntry, sectionRva + static_cast<std::uint32_t>(child.dataOffset));
      PeWrite32(dataEntry + 4, child.size);
      PeWrite32(dataEntry + 8, child.codePage);
      PeWrite32(dataEntry + 12, child.reserved);
      if (child.size != 0) {
        std::memcpy(out + child.dataOffset, child.data, child.size);
      }
    } else {
      PeWrite32(entry + 4, kHighBit | static_cast<std::uint32_t>(child.directoryOffset));
      WriteDirectory(child, sectionRva, out);
    }
    entry += kDirectoryEntrySize;
  }
}

// Where a new entry goes among its siblings: named entries first, ordered by their text,
// numbered ones after, ordered by number; the order the resource compiler and the linker
// give, which the platform's look-up relies on when it searches a directory by halves.
bool ComesBefore(const PeResourceName& a, const PeResourceName& b) {
  if (a.named != b.named) {
    return a.named;
  }
  return a.named ? a.text < b.text : a.id < b.id;
}

PeResourceName UpperCaseName(const char* text) {
  PeResourceName name{true, 0, {}};
  if (NumberedName(text, &name.id)) {
    name.named = false;
    return name;
  }
  for (const char* c = text; *c != '\0'; ++c) {
    name.text.push_back(static_cast<char16_t>(AsciiUpper(static_cast<unsigned char>(*c))));
  }
  return name;
}

bool LanguageMatches(const PeResourceName& name, std::uint16_t language) {
  return !name.named && name.id == language;
}

// The child of `directory` that `matches`, or the one inserted in its place when `add`.
template <typename Matches>
ResourceNode* FindOrAddChild(ResourceNode* directory, Matches matches, bool add,
                             const PeResourceName& id) {
  for (ResourceNode& child : directory->children) {
    if (matches(child.id)) {
      return &child;
    }
  }
  if (!add) {
    return nullptr;
  }
  ResourceNode child{};
  child.id = id;
  // A new table takes its characteristics, time stamp and version from its parent's, as
  // the linker writes one set of them for the whole tree.
  std::memcpy(child.header, directory->header, sizeof child.header);
  auto at = directory->children.begin();
  while (at != directory->children.end() && ComesBefore(at->id, id)) {
    ++at;
  }
  return &*directory->children.insert(at, std::move(child));
}

void RemoveChild(ResourceNode* directory, const ResourceNode* child) {
  for (auto at = directory->children.begin(); at != directory->children.end(); ++at) {
    if (&*at == child) {
      directory->children.erase(at);
      return;
    }
  }
}

PeStatus ApplyEdit(const PeResourceEdit& edit, ResourceNode* root) {
  const bool add = edit.kind == PeEditKind::kPut;
  auto typeMatches = [&](const PeResourceName& id) { return NameMatches(id, edit.type); };
  auto nameMatches = [&](const PeResourceName& id) { return NameMatches(id, edit.name); };
  auto languageMatches = [&](const PeResourceName& id) {
    return LanguageMatches(id, edit.language);
  };
  ResourceNode* type = FindOrAddChild(root, typeMatches, add, UpperCaseName(edit.type));
  ResourceNode* name =
      type ? FindOrAddChild(type, nameMatches, add, UpperCaseName(edit.name)) : nullptr;
  ResourceNode* language =
      name ? FindOrAddChild(name, languageMatches, add, PeResourceName{false, edit.language, {}})
           : nullptr;
  if (edit.kind == PeEditKind::kRemove) {
    if (language != nullptr) {
      RemoveChild(name, language);
      if (name->children.empty()) {
        RemoveChild(type, name);
      }
      if (type->children.empty()) {
        RemoveChild(root, type);
      }
    }
    return PeStatus{PeError::kNone, ""};
  }
  if (language == nullptr) {
    return PeStatus{PeError::kNoResource, std::string("the program holds no resource \"") +
                                              edit.type + "\" \"" + edit.name + "\" of language " +
                                              std::to_string(edit.language)};
  }
  language->leaf = true;
  language->data = edit.data;
  language->size = edit.dataSize;
  return PeStatus{PeError::kNone, ""};
}

}  // namespace

std::string PeResourceNameText(const PeResourceName& name) {
  if (!name.named) {
    return std::to_string(name.id);
  }
  std::string text;
  for (char16_t c : name.text) {
    if (c >= 0x20 && c < 0x7F) {
      text.push_back(static_cast<char>(c));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      text += escaped;
    }
  }
  return text;
}

PeStatus ListPeResources(const PeImage& image, std::vector<PeResourceEntry>* entries) {
  entries->clear();
  ResourceNode root;
  PeStatus status = ReadResourceTree(image, &root);
  if (status.ok()) {
    Flatten(root, entries);
  }
  return status;
}

bool PeResourceMatches(const PeResourceEntry& entry, const char* type, const char* name,
                       std::uint16_t language) {
  return NameMatches(entry.type, type) && NameMatches(entry.name, name) && !entry.language.named &&
         entry.language.id == language;
}

PeStatus ReplacePeResource(const std::uint8_t* bytes, std::size_t size, const char* type,
                           const char* name, std::uint16_t language, const std::uint8_t* data,
                           std::uint32_t dataSize, std::vector<std::uint8_t>* output) {
  return EditPeResources(bytes, size,
                         {{PeEditKind::kReplace, type, name, language, data, dataSize}}, output);
}

PeStatus EditPeResources(const std::uint8_t* bytes, std::size_t size,
                         const std::vector<PeResourceEdit>& edits,
                         std::vector<std::uint8_t>* output) {
  output->clear();
  PeImage image;
  PeStatus status = ParsePeImage(bytes, size, &image);
  if (!status.ok()) {
    return status;
  }
  ResourceNode root;
  status = ReadResourceTree(image, &root);
  if (!status.ok()) {
    return status;
  }
  for (const PeResourceEdit& edit : edits) {
    status = ApplyEdit(edit, &root);
    if (!status.ok()) {
      return status;
    }
  }
  int sectionIndex = -1;
  status = FindMovableResourceSection(image, &sectionIndex);
  if (!status.ok()) {
    return status;
  }
  const std::uint64_t sectionSize = LayOut(&root);
  if (sectionSize > kMaxSectionSize) {
    return PeStatus{PeError::kUnsupported, "the resources would not fit into a program file"};
  }
  std::vector<std::uint8_t> section(static_cast<std::size_t>(sectionSize), 0);
  WriteDirectory(root, image.sections[sectionIndex].virtualAddress, section.data());
  return RewriteWithResourceSection(image, sectionIndex, section, output);
}

PeStatus ListProgramResources(const std::uint8_t* program, std::size_t size, PeImage* image,
                              std::vector<PeResourceEntry>* entries) {
  const PeStatus status = ParsePeImage(program, size, image);
  return status.ok() ? ListPeResources(*image, entries) : status;
}
