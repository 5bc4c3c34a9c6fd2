// Arbitrary bytes as a package name (code page 932) and as a folder name (UTF-8): what
// converts must come back as the same characters, with its folder separators where they
// were, and a name is always shown whole as valid UTF-8, whatever its bytes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/names.h"
#include "tools/builder/name_encoding.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "fuzz_names: %s\n", what.c_str());
  std::abort();
}

// The character index of every folder separator, read the code page 932 way.
std::vector<std::size_t> Separators(const std::string& name) {
  std::vector<std::size_t> found;
  std::size_t character = 0;
  for (std::size_t i = 0; i < name.size(); ++i, ++character) {
    if (Cp932LeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
      ++i;
    } else if (name[i] == '\\') {
      found.push_back(character);
    }
  }
  return found;
}

bool IsValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80         ? 1
                         : (byte >> 5) == 6  ? 2
                         : (byte >> 4) == 14 ? 3
                         : (byte >> 3) == 30 ? 4
                                             : 0;
    if (length == 0 || i + length > text.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

void Escape(unsigned char byte, std::string* out) {
  char text[8];
  std::snprintf(text, sizeof text, "<%02X>", byte);
  *out += text;
}

void CheckPackageName(const std::string& name) {
  const std::string shown = ShowPackageName(name, NameCharset::Utf8, &Escape);
  if (!IsValidUtf8(shown)) {
    Broken("a package name shown in UTF-8 is not valid UTF-8");
  }
  std::string utf8;
  if (!ConvertName(name, NameCharset::Package, NameCharset::Utf8, &utf8)) {
    return;
  }
  if (shown != utf8) {
    Broken("a convertible name is shown otherwise than converted");
  }
  std::string back;
  if (!ConvertName(utf8, NameCharset::Utf8, NameCharset::Package, &back)) {
    Broken("a name converted to UTF-8 has no way back to code page 932");
  }
  // Characters with two codes (the NEC and IBM extensions) come back under one of them:
  // the bytes may differ, the characters and the folder split may not.
  std::string again;
  if (!ConvertName(back, NameCharset::Package, NameCharset::Utf8, &again) || again != utf8) {
    Broken("the round trip changed the characters of a name");
  }
  if (Separators(back) != Separators(name)) {
    Broken("the round trip moved a folder separator");
  }
}

void CheckFolderName(const std::string& name) {
  std::string package;
  if (!ConvertName(name, NameCharset::Utf8, NameCharset::Package, &package)) {
    return;
  }
  std::string back;
  if (!ConvertName(package, NameCharset::Package, NameCharset::Utf8, &back)) {
    Broken("a name converted to code page 932 has no way back to UTF-8");
  }
  std::string again;
  if (!ConvertName(back, NameCharset::Utf8, NameCharset::Package, &again) || again != package) {
    Broken("a folder name's code page 932 form is not stable");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckPackageName(bytes);
  CheckFolderName(bytes);
  return 0;
}
