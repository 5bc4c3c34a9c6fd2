#include "restore/paths.h"

#include <cstring>

#include "fileio/fileio.h"

NameSeparators SeparatorsOf(NameKind kind) {
  if (kind == NameKind::Package) {
    return NameSeparators::Package;
  }
  return kFolderSeparator == '\\' ? NameSeparators::Backslash : NameSeparators::Slash;
}

bool JoinPath(const char* folder, const char* name, char* out, std::int32_t outSize,
              LeadByteRule isLead, NameKind kind) {
  const std::size_t folderLength = std::strlen(folder);
  const std::size_t nameLength = std::strlen(name);
  if (static_cast<std::int64_t>(folderLength + nameLength) + 1 > outSize) {
    if (outSize > 0) {
      out[0] = '\0';
    }
    return false;
  }
  std::memcpy(out, folder, folderLength);
  char* to = out + folderLength;
  for (const char* from = name; *from != '\0';) {
    const std::size_t length = NameCharLength(from, isLead);
    if (kind == NameKind::Package && length == 1 &&
        IsSeparator(NameSeparators::Package, static_cast<unsigned char>(*from))) {
      *to++ = kFolderSeparator;
      ++from;
    } else {
      std::memcpy(to, from, length);
      to += length;
      from += length;
    }
  }
  *to = '\0';
  return true;
}

bool SplitChosenPath(const char* path, char* folder, std::int32_t folderSize, char* name,
                     std::int32_t nameSize, LeadByteRule isLead) {
  const std::size_t length = std::strlen(path);
  const std::size_t nameStart = LastComponentStart(path, SeparatorsOf(NameKind::Platform), isLead);
  if (static_cast<std::int64_t>(nameStart) + 1 > folderSize ||
      static_cast<std::int64_t>(length - nameStart) + 1 > nameSize) {
    return false;
  }
  std::memcpy(folder, path, nameStart);
  folder[nameStart] = '\0';
  std::memcpy(name, path + nameStart, length - nameStart + 1);
  return true;
}

bool ProductRootOfChoice(const char* packageName, const char* chosenFolder, const char* chosenName,
                         char* root, std::int32_t rootSize, char* name, std::int32_t nameSize,
                         LeadByteRule isLead) {
  // The folder parts of the package name: everything up to its last separator.
  const std::size_t partsLength = LastComponentStart(packageName, NameSeparators::Package, isLead);
  if (partsLength == 0) {
    return false;
  }
  char parts[kFolderBufferSize + 8];
  if (partsLength + 1 > sizeof parts) {
    return false;
  }
  std::memcpy(parts, packageName, partsLength);
  parts[partsLength] = '\0';
  char spelt[kFolderBufferSize + 8];
  if (!JoinPath("", parts, spelt, sizeof spelt, isLead)) {
    return false;
  }
  // The parts must follow a separator of the chosen folder, at a character boundary:
  // the second byte of a double-byte character is no separator.
  const std::size_t folderLength = std::strlen(chosenFolder);
  if (folderLength <= partsLength) {
    return false;
  }
  const std::size_t tail = folderLength - partsLength;
  bool atBoundary = false;
  for (std::size_t i = 0; i < tail;) {
    const std::size_t charLength = NameCharLength(chosenFolder + i, isLead);
    i += charLength;
    atBoundary = i == tail && charLength == 1 && chosenFolder[tail - 1] == kFolderSeparator;
  }
  if (!atBoundary || !SamePath(chosenFolder + tail, spelt)) {
    return false;
  }
  const std::size_t chosenLength = std::strlen(chosenName);
  if (static_cast<std::int64_t>(tail) + 1 > rootSize ||
      static_cast<std::int64_t>(partsLength + chosenLength) + 1 > nameSize) {
    return false;
  }
  std::memcpy(root, chosenFolder, tail);
  root[tail] = '\0';
  std::memcpy(name, spelt, partsLength);
  std::memcpy(name + partsLength, chosenName, chosenLength + 1);
  return true;
}
