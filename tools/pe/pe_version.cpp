/*
 * Reads a version resource block into a tree of VersionNode, changes the strings of its string
 * tables, and writes the tree back, then does the same for each version resource of a program.
 * ParseNode walks the block recursively and checks every length against its parent's end.
 * WriteNode emits the tree again, padding each value and child to a 32-bit boundary of the block
 * and filling in each node's length once its children are written. ChangeProgramVersionStrings
 * lists the program's resources and parses, changes and rewrites every type-16 block. It hands the
 * new blocks as replace edits to EditPeResources, and those edits point into vectors that must not
 * move until that call returns.
 */
#include "tools/pe/pe_version.h"

#include "tools/pe/pe_resources.h"

namespace {

// Three little-endian 16-bit fields, read with PeRead16 at offsets 0, 2 and 4 of the node.
constexpr std::size_t kNodeHeader = 6;  // length, value length, type
// A real block is four levels deep (root, StringFileInfo, table, string); the limit keeps a
// hostile block from recursing as deep as its 64 KiB allow.
constexpr int kDepthLimit = 16;
// Only entries whose type is this number, and not a named type, are rewritten by
// ChangeProgramVersionStrings.
constexpr std::uint16_t kVersionType = 16;

// Rounds up to the next multiple of 4: 5, 6, 7 and 8 all give 8. Offsets are counted from the
// block's first byte, which is why the root is parsed from offset 0.
std::size_t Aligned(std::size_t offset) {
  return (offset + 3) & ~static_cast<std::size_t>(3);
}

// Every parse refusal becomes kMalformed with this prefix, so callers can append where the block
// was found.
PeStatus Malformed(const std::string& reason) {
  return PeStatus{PeError::kMalformed, "its version block " + reason};
}

// Renders a key for messages through PeResourceNameText as a named resource, so keys are quoted
// the same way resource names are.
std::string Describe(const std::u16string& key) {
  PeResourceName name{true, 0, key};
  return "\"" + PeResourceNameText(name) + "\"";
}

// The node at `offset` of `block`, which must end by `limit` (the end of its parent).
PeStatus ParseNode(const std::uint8_t* block, std::size_t offset, std::size_t limit, int depth,
                   VersionNode* node) {
  // This is checked before anything is read, with the root at depth 0, so nesting stops at depth
  // 17 with an error.
  if (depth > kDepthLimit) {
    return Malformed("nests deeper than " + std::to_string(kDepthLimit) + " levels");
  }
  // limit is never below offset here. The root is called with 0 and the block size, and children
  // are called only while at < end, so this subtraction cannot wrap.
  if (limit - offset < kNodeHeader) {
    return Malformed("has a node cut short at offset " + std::to_string(offset));
  }
  // The declared length covers the node and its children and must fit in what is left of the
  // parent. For example, a parent ending at 100 with a child at 92 allows that child at most 8
  // bytes.
  const std::size_t length = PeRead16(block + offset);
  // At least the header and the zero of its key: a shorter node would never end.
  if (length < kNodeHeader + 2 || length > limit - offset) {
    return Malformed("has a node at offset " + std::to_string(offset) + " whose length (" +
                     std::to_string(length) + ") leaves its place");
  }
  const std::size_t end = offset + length;
  // Kept as declared; WriteNode works the length out from the value's size and does not read this
  // field.
  node->valueLength = PeRead16(block + offset + 2);
  node->type = PeRead16(block + offset + 4);
  std::size_t at = offset + kNodeHeader;
  node->key.clear();
  // Reads UTF-16 units up to the zero, first checking that two bytes remain before end, so a key
  // without its terminator is refused instead of being read past the node.
  for (;;) {
    if (end - at < 2) {
      return Malformed("has a node at offset " + std::to_string(offset) +
                       " whose key does not end inside it");
    }
    const char16_t c = PeRead16(block + at);
    at += 2;
    if (c == 0) {
      break;
    }
    node->key.push_back(c);
  }
  // A text node counts its value in UTF-16 units, so a valueLength of 6 means 12 bytes. A binary
  // node counts bytes directly.
  const std::size_t valueBytes =
      node->type == 1 ? std::size_t{node->valueLength} * 2 : std::size_t{node->valueLength};
  node->value.clear();
  if (valueBytes > 0) {
    // The value starts on a 32-bit boundary of the block. The padding bytes are skipped here, not
    // stored, and WriteNode puts them back.
    at = Aligned(at);
    // at > end is tested first because alignment can push at up to three bytes past a node that
    // ends unaligned, and end - at would then wrap.
    if (at > end || end - at < valueBytes) {
      return Malformed("has a node " + Describe(node->key) + " whose value (" +
                       std::to_string(valueBytes) + " bytes) leaves it");
    }
    // A text value keeps its terminating zero, so ValueText and WriteNode see the bytes as stored.
    node->value.assign(block + at, block + at + valueBytes);
    at += valueBytes;
  }
  node->children.clear();
  for (;;) {
    at = Aligned(at);
    // What is left is padding the compiler counted in: no node fits in it.
    if (at >= end || end - at < kNodeHeader) {
      break;
    }
    VersionNode child;
    // The child is bounded by this node's end, not the block's, so it cannot claim bytes of a
    // sibling or of the parent.
    const PeStatus status = ParseNode(block, at, end, depth + 1, &child);
    if (!status.ok()) {
      return status;
    }
    // The child's declared length, which ParseNode has already checked lies within end, moves at
    // to the child's last byte; the next pass aligns it.
    at += PeRead16(block + at);
    node->children.push_back(std::move(child));
  }
  return PeStatus{PeError::kNone, ""};
}

// Low byte first, the order in which PeRead16 reads the block back.
void Put16(std::vector<std::uint8_t>* out, std::uint16_t value) {
  out->push_back(static_cast<std::uint8_t>(value & 0xFF));
  out->push_back(static_cast<std::uint8_t>(value >> 8));
}

// Padding only ever comes before what follows it, so that a node's length ends at its own
// last byte, as the resource compiler counts it.
void PadTo32(std::vector<std::uint8_t>* out, std::size_t start) {
  // Alignment is counted from blockStart, the block's first byte in out, not from the vector's
  // start.
  while ((out->size() - start) % 4 != 0) {
    out->push_back(0);
  }
}

// Writes a node and then its subtree, depth first. The length is written as zero and filled in
// once every child is out, so it ends at the node's own last byte. For example, a node with the
// key "A" and no value or children has the 6-byte header, 2 bytes of key and 2 of zero, which
// gives length 10.
void WriteNode(const VersionNode& node, std::size_t blockStart, std::vector<std::uint8_t>* out) {
  const std::size_t start = out->size();
  // Worked out from the stored bytes, not taken from node.valueLength: a 12-byte text value gives
  // 6, and a 52-byte binary value gives 52.
  const std::size_t valueLength = node.type == 1 ? node.value.size() / 2 : node.value.size();
  Put16(out, 0);  // the length, once known
  Put16(out, static_cast<std::uint16_t>(valueLength));
  Put16(out, node.type);
  for (char16_t c : node.key) {
    Put16(out, static_cast<std::uint16_t>(c));
  }
  Put16(out, 0);
  // An empty value gets no padding, just as the parser aligns before a value only when its length
  // is nonzero.
  if (!node.value.empty()) {
    PadTo32(out, blockStart);
    out->insert(out->end(), node.value.begin(), node.value.end());
  }
  for (const VersionNode& child : node.children) {
    PadTo32(out, blockStart);
    WriteNode(child, blockStart, out);
  }
  // Only the low 16 bits are kept. ChangeProgramVersionStrings refuses a block whose total size
  // passes 0xFFFF, and that also bounds every node within it.
  PeWrite16(out->data() + start, static_cast<std::uint16_t>(out->size() - start));
}

// UTF-16LE with a terminating zero, as text values are stored, so "1.0" becomes 8 bytes.
std::vector<std::uint8_t> TextValue(const std::u16string& text) {
  std::vector<std::uint8_t> value;
  for (char16_t c : text) {
    Put16(&value, static_cast<std::uint16_t>(c));
  }
  Put16(&value, 0);
  return value;
}

// Stops at the first zero unit, or after the last whole pair of bytes when there is none, so a
// trailing odd byte is ignored.
std::u16string ValueText(const std::vector<std::uint8_t>& value) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    const char16_t c = PeRead16(value.data() + i);
    if (c == 0) {
      break;
    }
    text.push_back(c);
  }
  return text;
}

// Returns the first child with exactly this key. The comparison is case-sensitive, and a later
// child with the same key is never returned.
VersionNode* Child(VersionNode* node, const std::u16string& key) {
  for (VersionNode& child : node->children) {
    if (child.key == key) {
      return &child;
    }
  }
  return nullptr;
}

VersionNode TextNode(const std::u16string& key, const std::u16string& text) {
  VersionNode node;
  node.key = key;
  node.type = 1;
  node.value = TextValue(text);
  node.valueLength = static_cast<std::uint16_t>(node.value.size() / 2);
  return node;
}

// The key of a string table for the first pair of Translation: language and code page as
// eight hexadecimal digits.
std::u16string FirstTranslationKey(VersionNode* root) {
  // These defaults are used when there is no Translation value of at least 4 bytes; they give the
  // key "041104b0".
  std::uint32_t language = 0x0411;
  std::uint32_t codePage = 1200;
  VersionNode* var = Child(root, u"VarFileInfo");
  VersionNode* translation = var != nullptr ? Child(var, u"Translation") : nullptr;
  // Only the first pair is read: the language from the first two bytes and the code page from the
  // next two.
  if (translation != nullptr && translation->value.size() >= 4) {
    language = PeRead16(translation->value.data());
    codePage = PeRead16(translation->value.data() + 2);
  }
  // The language goes in the high 16 bits, so 0x0411 and 1200 (0x04b0) give 0x041104b0.
  const std::uint32_t both = language << 16 | codePage;
  std::u16string key;
  // Writes eight lower-case hex digits, from the top nibble down, so 0x041104b0 becomes
  // "041104b0".
  for (int shift = 28; shift >= 0; shift -= 4) {
    key.push_back(static_cast<char16_t>("0123456789abcdef"[(both >> shift) & 0xF]));
  }
  return key;
}

// The name of a resource as the edits of pe_resources.h spell it; false for a named one
// that is not plain ASCII, which they cannot.
bool EditName(const PeResourceName& name, std::string* text) {
  // A numbered name becomes "#" followed by its id, the same spelling kVersionResourceType uses
  // for type 16.
  if (!name.named) {
    *text = "#" + std::to_string(name.id);
    return true;
  }
  text->clear();
  for (char16_t c : name.text) {
    // Only 0x20 through 0x7E pass; one other unit rejects the whole name.
    if (c < 0x20 || c >= 0x7F) {
      return false;
    }
    text->push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace

// The root key is checked only after a successful parse, so a parse error is reported ahead of a
// wrong key.
PeStatus ParseVersionBlock(const std::uint8_t* block, std::size_t size, VersionNode* root) {
  const PeStatus status = ParseNode(block, 0, size, 0, root);
  if (status.ok() && root->key != u"VS_VERSION_INFO") {
    return Malformed("starts with " + Describe(root->key) + ", not \"VS_VERSION_INFO\"");
  }
  return status;
}

std::vector<std::uint8_t> WriteVersionBlock(const VersionNode& root) {
  std::vector<std::uint8_t> block;
  WriteNode(root, 0, &block);
  return block;
}

// Reads every StringFileInfo child of the root. It takes each of that node's children as a table
// and each grandchild as a string, without checking their types.
std::vector<VersionString> VersionStrings(const VersionNode& root) {
  std::vector<VersionString> strings;
  for (const VersionNode& info : root.children) {
    if (info.key != u"StringFileInfo") {
      continue;
    }
    for (const VersionNode& table : info.children) {
      for (const VersionNode& string : table.children) {
        strings.push_back({table.key, string.key, ValueText(string.value)});
      }
    }
  }
  return strings;
}

void ChangeVersionStrings(VersionNode* root, const std::vector<VersionStringChange>& changes) {
  // Only the first StringFileInfo found is changed, although VersionStrings reads all of them.
  VersionNode* info = Child(root, u"StringFileInfo");
  if (info == nullptr) {
    VersionNode added;
    added.key = u"StringFileInfo";
    added.type = 1;
    // Before VarFileInfo, where the resource compiler puts it.
    auto place = root->children.begin();
    while (place != root->children.end() && place->key != u"VarFileInfo") {
      ++place;
    }
    // info is taken from insert's result, since the insertion may reallocate root->children and
    // move every node in it.
    info = &*root->children.insert(place, added);
  }
  // An empty StringFileInfo, whether new or found, gets one table, so that changes with add set
  // have somewhere to go.
  if (info->children.empty()) {
    VersionNode table;
    table.key = FirstTranslationKey(root);
    table.type = 1;
    info->children.push_back(table);
  }
  // Every change is applied to every table, so with two tables a change with add set adds its
  // string to both.
  for (VersionNode& table : info->children) {
    for (const VersionStringChange& change : changes) {
      // An existing string is overwritten where it stands and set to text type; its place among
      // its siblings is kept.
      if (VersionNode* string = Child(&table, change.key)) {
        string->type = 1;
        string->value = TextValue(change.value);
        string->valueLength = static_cast<std::uint16_t>(string->value.size() / 2);
      } else if (change.add) {
        table.children.push_back(TextNode(change.key, change.value));
      }
    }
  }
}

PeStatus ChangeProgramVersionStrings(const std::uint8_t* program, std::size_t size,
                                     const std::vector<VersionStringChange>& changes,
                                     std::vector<std::uint8_t>* output) {
  output->clear();
  // With no changes nothing is parsed, so even a program whose resources cannot be listed is
  // copied as it is.
  if (changes.empty()) {
    output->assign(program, program + size);
    return PeStatus{PeError::kNone, ""};
  }
  PeImage image;
  std::vector<PeResourceEntry> entries;
  PeStatus status = ListProgramResources(program, size, &image, &entries);
  if (!status.ok()) {
    return status;
  }
  // The edits point into these; reserved so that none moves.
  std::vector<std::vector<std::uint8_t>> blocks;
  std::vector<std::string> names;
  // The capacity is one per entry, the most edits there can be. push_back then never reallocates,
  // so the data() and c_str() pointers held by earlier edits stay valid.
  blocks.reserve(entries.size());
  names.reserve(entries.size());
  std::vector<PeResourceEdit> edits;
  for (const PeResourceEntry& entry : entries) {
    // Named types and every type other than 16 are skipped; a version block of any name and
    // language is rewritten.
    if (entry.type.named || entry.type.id != kVersionType) {
      continue;
    }
    const std::string where = "(resource " + PeResourceNameText(entry.name) + ", language " +
                              PeResourceNameText(entry.language) + ")";
    VersionNode root;
    // On a refusal the resource's name and language are appended to the reason, and output stays
    // empty from the clear above.
    status = ParseVersionBlock(entry.data, entry.size, &root);
    if (!status.ok()) {
      status.reason += " " + where;
      return status;
    }
    std::string name;
    // A named language, or a name that EditName cannot spell, is refused as kUnsupported, because
    // the edit has no way to address it.
    if (entry.language.named || !EditName(entry.name, &name)) {
      return PeStatus{PeError::kUnsupported,
                      "its version block " + where + " has a name that cannot be rewritten"};
    }
    ChangeVersionStrings(&root, changes);
    blocks.push_back(WriteVersionBlock(root));
    // The whole block is checked because the root's length, which bounds everything inside it, is
    // a 16-bit field.
    if (blocks.back().size() > 0xFFFF) {
      return PeStatus{PeError::kUnsupported,
                      "its version block " + where + " would grow past 64 KiB"};
    }
    names.push_back(name);
    // Replaces the entry with the same type, name and language id with the new block.
    edits.push_back({PeEditKind::kReplace, kVersionResourceType, names.back().c_str(),
                     entry.language.id, blocks.back().data(),
                     static_cast<std::uint32_t>(blocks.back().size())});
  }
  // With no version block, the program is copied as it is. status here is still the successful
  // result of the listing, since every parsed entry either returned or added an edit.
  if (edits.empty()) {
    output->assign(program, program + size);
    return status;
  }
  return EditPeResources(program, size, edits, output);
}
