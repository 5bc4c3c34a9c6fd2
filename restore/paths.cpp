#include "restore/paths.h"

#include <cstring>

#include "fileio/fileio.h"

bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

namespace {

// Names in a package separate folders with '\'; Windows also takes '/'.
bool IsNameSeparator(unsigned char byte) {
  return byte == '\\' || byte == '/';
}

bool IsSeparatorOf(NameKind kind, unsigned char byte) {
  return kind == NameKind::Package ? IsNameSeparator(byte) : byte == kFolderSeparator;
}

// Length of the character at `text`: 2 for a lead byte followed by a trail byte.
std::size_t CharLength(const char* text) {
  return IsLeadByte(static_cast<unsigned char>(text[0])) && text[1] != '\0' ? 2 : 1;
}

// ".." climbs out of the base folder; Windows also drops trailing dots and blanks of a
// component, so ". ." or "..." mean the same there.
bool ClimbsUp(const char* begin, const char* end) {
  int dots = 0;
  for (const char* at = begin; at < end; ++at) {
    if (*at == '.') {
      ++dots;
    } else if (*at != ' ') {
      return false;
    }
  }
  return dots >= 2;
}

}  // namespace

bool JoinPath(const char* folder, const char* name, char* out, std::int32_t outSize,
              NameKind kind) {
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
    const std::size_t length = CharLength(from);
    if (kind == NameKind::Package && length == 1 &&
        IsNameSeparator(static_cast<unsigned char>(*from))) {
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

bool MakeBackupName(const char* name, char* out, std::int32_t outSize, NameKind kind) {
  const std::size_t length = std::strlen(name);
  if (static_cast<std::int64_t>(length) + 1 > outSize || length == 0) {
    return false;
  }
  // The "$" goes on the last component, so that the backup stays in the source's folder.
  std::size_t last = 0;
  for (std::size_t i = 0; i < length;) {
    const std::size_t charLength = CharLength(name + i);
    if (charLength == 1 && IsSeparatorOf(kind, static_cast<unsigned char>(name[i]))) {
      last = i + 1;
    }
    i += charLength;
  }
  // A name that ends in a separator names a folder, not a file: there is no first
  // character to replace, and a "$" appended there would not fit the length checked.
  if (last == length) {
    return false;
  }
  std::memcpy(out, name, last);
  const std::size_t skip = CharLength(name + last);
  out[last] = '$';
  std::memcpy(out + last + 1, name + last + skip, length - last - skip + 1);
  return true;
}

bool SplitChosenPath(const char* path, char* folder, std::int32_t folderSize, char* name,
                     std::int32_t nameSize) {
  const std::size_t length = std::strlen(path);
  std::size_t nameStart = 0;
  for (std::size_t i = 0; i < length;) {
    const std::size_t charLength = CharLength(path + i);
    if (charLength == 1 && path[i] == kFolderSeparator) {
      nameStart = i + 1;
    }
    i += charLength;
  }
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
                         char* root, std::int32_t rootSize, char* name, std::int32_t nameSize) {
  // The folder parts of the package name: everything up to its last separator.
  std::size_t partsLength = 0;
  for (std::size_t i = 0; packageName[i] != '\0';) {
    const std::size_t charLength = CharLength(packageName + i);
    if (charLength == 1 && IsNameSeparator(static_cast<unsigned char>(packageName[i]))) {
      partsLength = i + 1;
    }
    i += charLength;
  }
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
  if (!JoinPath("", parts, spelt, sizeof spelt)) {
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
    const std::size_t charLength = CharLength(chosenFolder + i);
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

bool IsSafeRelativeName(const char* name) {
  if (name[0] == '\0' || IsNameSeparator(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  // A drive ("C:") or a stream name: no file of the product folder has a colon.
  if (std::strchr(name, ':') != nullptr) {
    return false;
  }
  // Walk the components; ".." would climb out of the base folder.
  const char* component = name;
  for (const char* at = name;;) {
    const bool end = *at == '\0';
    const std::size_t charLength = end ? 1 : CharLength(at);
    if (end || (charLength == 1 && IsNameSeparator(static_cast<unsigned char>(*at)))) {
      if (ClimbsUp(component, at)) {
        return false;
      }
      if (end) {
        // An empty last component: the name ends in a separator and names a folder,
        // where there is no file to restore.
        return at != component;
      }
      component = at + 1;
    }
    at += charLength;
  }
}
