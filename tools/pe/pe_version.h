// A program's version block, the resource Explorer's properties read (type 16, RT_VERSION):
// reading it into its tree of nodes, changing the strings of its string tables, and writing
// it back.
//
// Every node has the same layout: its length in bytes (the node with its children, without
// the padding after its last byte), the length of its value, its type (1: text, the value's
// length counted in UTF-16 characters with the terminating zero; 0: binary, counted in
// bytes), its key as zero-terminated UTF-16, then the value and then the children, each
// starting on a 32-bit boundary of the block. The root "VS_VERSION_INFO" holds the fixed file
// info (52 bytes: the version numbers, flags, OS and file type) as its value and two
// children: "StringFileInfo", whose string tables (keyed by language and code page, such as
// "041104b0") hold one node per string, and "VarFileInfo" with "Translation", the list of
// language and code page pairs those tables are in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pe/pe_image.h"

// As the edits of pe_resources.h spell numbered entries.
constexpr char kVersionResourceType[] = "#16";

struct VersionNode {
  std::u16string key;
  std::uint16_t type = 0;           // 1 text, 0 binary
  std::uint16_t valueLength = 0;    // as the node declares it
  std::vector<std::uint8_t> value;  // as stored: text as UTF-16LE with its zero
  std::vector<VersionNode> children;
};

// Reads a whole version block. Refused when a node's lengths leave its parent or the
// block, when a key has no terminating zero inside its node, or when the root is no
// "VS_VERSION_INFO".
PeStatus ParseVersionBlock(const std::uint8_t* block, std::size_t size, VersionNode* root);

// The block of `root`, every length worked out anew from what the nodes hold, the root
// starting on a 32-bit boundary. A block read by ParseVersionBlock is written back byte for
// byte, up to the root's own length.
std::vector<std::uint8_t> WriteVersionBlock(const VersionNode& root);

// One string of a string table.
struct VersionString {
  std::u16string table;  // the table's key, "041104b0"
  std::u16string key;
  std::u16string value;  // up to its terminating zero
};

// The strings of every table of the block's StringFileInfo, in their order.
std::vector<VersionString> VersionStrings(const VersionNode& root);

// What a string of every string table becomes: `value` where the table holds `key`; where
// it does not, the string is added at the table's end when `add` says so.
struct VersionStringChange {
  std::u16string key;
  std::u16string value;
  bool add;
};

// Makes the changes in every string table of the block, leaving every other node as it is
// (the fixed file info, the other strings, VarFileInfo). A block without a string table gets
// one first, keyed by the first language and code page of its Translation (Japanese and
// UTF-16, "041104b0", when it names none), so that the strings to add have a place.
void ChangeVersionStrings(VersionNode* root, const std::vector<VersionStringChange>& changes);

// A copy of `program` whose version blocks (each resource of type 16, in any name and
// language) carry the changes. A program without a version block is copied as it is;
// one whose block cannot be read is refused, with `output` left empty.
PeStatus ChangeProgramVersionStrings(const std::uint8_t* program, std::size_t size,
                                     const std::vector<VersionStringChange>& changes,
                                     std::vector<std::uint8_t>* output);
