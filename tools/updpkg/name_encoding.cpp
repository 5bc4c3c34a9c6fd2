// Showing package names: character by character, so that one bad byte costs only itself.
#include "tools/updpkg/name_encoding.h"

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
