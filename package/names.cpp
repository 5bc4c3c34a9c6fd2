#include "package/names.h"

#include <cstdlib>
#include <cstring>

bool Cp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::size_t NameCharLength(const char* text, LeadByteRule isLead) {
  return isLead(static_cast<unsigned char>(text[0])) && text[1] != '\0' ? 2 : 1;
}

bool IsSeparator(NameSeparators separators, unsigned char byte) {
  switch (separators) {
    case NameSeparators::Package:
      return byte == '\\' || byte == '/';
    case NameSeparators::Backslash:
      return byte == '\\';
    case NameSeparators::Slash:
      return byte == '/';
  }
  return false;
}

std::size_t LastComponentStart(const char* name, NameSeparators separators, LeadByteRule isLead) {
  std::size_t start = 0;
  for (std::size_t i = 0; name[i] != '\0';) {
    const std::size_t length = NameCharLength(name + i, isLead);
    if (length == 1 && IsSeparator(separators, static_cast<unsigned char>(name[i]))) {
      start = i + 1;
    }
    i += length;
  }
  return start;
}

namespace {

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

bool IsSafeRelativeName(const char* name, LeadByteRule isLead) {
  if (name[0] == '\0' ||
      IsSeparator(NameSeparators::Package, static_cast<unsigned char>(name[0]))) {
    return false;
  }
  // A drive ("C:") or a stream name: no file of the product folder has a colon.
  if (std::strchr(name, ':') != nullptr) {
    return false;
  }
  const char* component = name;
  for (const char* at = name;;) {
    const bool end = *at == '\0';
    const std::size_t charLength = end ? 1 : NameCharLength(at, isLead);
    if (end || (charLength == 1 &&
                IsSeparator(NameSeparators::Package, static_cast<unsigned char>(*at)))) {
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

namespace {

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A component whose part before its first dot, without the blanks at its end, is a device.
bool IsReservedDevice(const char* begin, const char* end) {
  const char* stem = begin;
  while (stem < end && *stem != '.') {
    ++stem;
  }
  while (stem > begin && stem[-1] == ' ') {
    --stem;
  }
  const std::size_t length = static_cast<std::size_t>(stem - begin);
  char upper[5] = {};
  if (length < 3 || length > 4) {
    return false;
  }
  for (std::size_t i = 0; i < length; ++i) {
    upper[i] = UpperAscii(begin[i]);
  }
  if (length == 3) {
    return std::strcmp(upper, "CON") == 0 || std::strcmp(upper, "PRN") == 0 ||
           std::strcmp(upper, "AUX") == 0 || std::strcmp(upper, "NUL") == 0;
  }
  return (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) &&
         upper[3] >= '1' && upper[3] <= '9';
}

WindowsNameProblem CheckComponent(const char* begin, const char* end, LeadByteRule isLead) {
  for (const char* at = begin; at < end;) {
    const std::size_t length = NameCharLength(at, isLead);
    if (length == 1) {
      const auto byte = static_cast<unsigned char>(*at);
      if (byte < 0x20) {
        return WindowsNameProblem::ControlCharacter;
      }
      if (std::strchr("<>:\"|?*", *at) != nullptr) {
        return WindowsNameProblem::ForbiddenCharacter;
      }
    }
    at += length;
  }
  const std::size_t length = static_cast<std::size_t>(end - begin);
  const bool dotComponent = length == 1 && *begin == '.';
  // The last byte may be the second byte of a double-byte character only if it is
  // neither a dot nor a blank (those are no trail bytes), so a byte test suffices.
  if (length > 0 && !dotComponent && (end[-1] == '.' || end[-1] == ' ')) {
    return WindowsNameProblem::TrailingDotOrBlank;
  }
  if (IsReservedDevice(begin, end)) {
    return WindowsNameProblem::ReservedDevice;
  }
  return WindowsNameProblem::None;
}

}  // namespace

WindowsNameCheck CheckWindowsName(const char* name, LeadByteRule isLead) {
  const char* component = name;
  for (const char* at = name;;) {
    const bool end = *at == '\0';
    const std::size_t charLength = end ? 1 : NameCharLength(at, isLead);
    if (end || (charLength == 1 &&
                IsSeparator(NameSeparators::Package, static_cast<unsigned char>(*at)))) {
      const WindowsNameProblem problem = CheckComponent(component, at, isLead);
      if (problem != WindowsNameProblem::None) {
        return {problem, static_cast<std::size_t>(component - name),
                static_cast<std::size_t>(at - component)};
      }
      if (end) {
        return {WindowsNameProblem::None, 0, 0};
      }
      component = at + 1;
    }
    at += charLength;
  }
}

const char* DescribeWindowsNameProblem(WindowsNameProblem problem) {
  switch (problem) {
    case WindowsNameProblem::None:
      return "";
    case WindowsNameProblem::ReservedDevice:
      return "a reserved device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, also with an "
             "extension and in any case): Windows sends the bytes to the device, and no file "
             "appears";
    case WindowsNameProblem::ForbiddenCharacter:
      return "a character that Windows does not allow in file names (< > : \" | ? *)";
    case WindowsNameProblem::ControlCharacter:
      return "a control character, which Windows does not allow in file names";
    case WindowsNameProblem::TrailingDotOrBlank:
      return "a name ending in a dot or a blank: Windows drops them, and the file would get "
             "another name";
  }
  return "";
}

bool MakeBackupName(const char* name, char* out, std::int32_t outSize, NameSeparators separators,
                    LeadByteRule isLead) {
  const std::size_t length = std::strlen(name);
  if (static_cast<std::int64_t>(length) + 1 > outSize || length == 0) {
    return false;
  }
  // The "$" goes on the last component, so that the backup stays in the source's folder.
  const std::size_t last = LastComponentStart(name, separators, isLead);
  // A name that ends in a separator names a folder, not a file: there is no first
  // character to replace, and a "$" appended there would not fit the length checked.
  if (last == length) {
    return false;
  }
  std::memcpy(out, name, last);
  const std::size_t skip = NameCharLength(name + last, isLead);
  out[last] = '$';
  std::memcpy(out + last + 1, name + last + skip, length - last - skip + 1);
  return true;
}

bool TimesMatch(std::int32_t expected, std::int32_t actual) {
  if (expected == actual) {
    return true;
  }
  // The difference in signed 32-bit arithmetic (it wraps as the runtime's would),
  // then its size in 64 bits so that the smallest value has an absolute value too.
  const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(expected) -
                                                    static_cast<std::uint32_t>(actual));
  const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(difference));
  return magnitude % 3600 == 0 && magnitude / 3600 < 48;
}

ProductNameProblem CheckProductName(const std::uint8_t* name, std::int32_t size,
                                    LeadByteRule isLead, std::int32_t limit) {
  if (name == nullptr || size < 1) {
    return ProductNameProblem::Empty;
  }
  if (size > limit) {
    return ProductNameProblem::TooLong;
  }
  for (std::int32_t i = 0; i < size; ++i) {
    // No control character may reach a box, and no lead byte may lose its trail byte.
    if (name[i] < 0x20 || name[i] == 0x7F) {
      return ProductNameProblem::ControlCharacter;
    }
    if (isLead(name[i])) {
      if (i + 1 >= size || name[i + 1] < 0x40 || name[i + 1] == 0x7F) {
        return ProductNameProblem::HalfCharacter;
      }
      ++i;
    }
  }
  return ProductNameProblem::None;
}
