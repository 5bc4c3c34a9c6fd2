// Showing package names: character by character, so that one bad byte costs only itself.
#include "tools/builder/name_encoding.h"

#include <cstdint>
#include <cstdio>

#include "package/names.h"

namespace {

void EscapeAsHex(unsigned char byte, std::string* out) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  *out += text;
}

}  // namespace

std::string ShowPackageName(const std::string& name, NameCharset to,
                            void (*escape)(unsigned char byte, std::string* out)) {
  std::string whole;
  if (ConvertName(name, NameCharset::Package, to, &whole)) {
    return whole;
  }
  std::string shown;
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    const std::size_t length = Cp932LeadByte(byte) && at + 1 < name.size() ? 2 : 1;
    std::string character;
    if (ConvertName(name.substr(at, length), NameCharset::Package, to, &character)) {
      shown += character;
      at += length;
    } else {
      // Only the first byte is given up: the next may start a character of its own.
      escape(byte, &shown);
      at += 1;
    }
  }
  return shown;
}

namespace {

// The upper case of a code point, as Windows' table has it, for every letter with a case
// that code page 932 can spell.
std::uint32_t UpperCodePoint(std::uint32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F) || (c >= 0xFF41 && c <= 0xFF5A)) {
    return c - 0x20;
  }
  if (c >= 0x450 && c <= 0x45F) {  // ѐ to џ, ё among them
    return c - 0x50;
  }
  if (c >= 0x2170 && c <= 0x217F) {  // ⅰ to ⅿ
    return c - 0x10;
  }
  return c;
}

void AppendUtf8(std::uint32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string WindowsNameKey(const std::string& packageName) {
  std::string utf8;
  if (!ConvertName(packageName, NameCharset::Package, NameCharset::Utf8, &utf8)) {
    // No character of it can be told apart from another: its bytes, ASCII upper-cased.
    std::string key = packageName;
    for (char& c : key) {
      c = static_cast<char>(UpperCodePoint(static_cast<unsigned char>(c)) & 0xFF);
    }
    return key;
  }
  std::string key;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    // A folder separator is one, whichever way it leans.
    AppendUtf8(c == '/' ? '\\' : UpperCodePoint(c), &key);
    i += length;
  }
  return key;
}

std::string TerminalName(const std::string& name) {
  const std::string shown = ShowPackageName(name, NameCharset::Folder, &EscapeAsHex);
  // A name comes from a file that anyone may have made: its control characters would be
  // the terminal's commands.
  std::string safe;
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      EscapeAsHex(byte, &safe);
    } else {
      safe += c;
    }
  }
  return safe;
}
