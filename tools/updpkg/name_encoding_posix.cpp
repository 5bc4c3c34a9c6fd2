// Name conversion on the host: iconv, with the folders' encoding taken from the locale.
#include <iconv.h>
#include <langinfo.h>

#include <cstring>

#include "tools/updpkg/name_encoding.h"

namespace {

const char* CharsetName(NameCharset charset) {
  switch (charset) {
    case NameCharset::Package:
      return "CP932";
    case NameCharset::Utf8:
      return "UTF-8";
    case NameCharset::Folder:
      break;
  }
  const char* codeset = nl_langinfo(CODESET);
  // A C locale reports ASCII, in which no Japanese name can be spelt; file systems and
  // terminals of today hold UTF-8.
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) {
    return "UTF-8";
  }
  return codeset;
}

bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ConvertName(const std::string& text, NameCharset from, NameCharset to, std::string* out) {
  // Every encoding a locale may name here spells ASCII as ASCII; most names are ASCII.
  if (from == to || IsAscii(text)) {
    *out = text;
    return true;
  }
  // One converter per pair, opened on first use: names are converted one by one.
  static iconv_t converters[3][3];
  static bool opened[3][3];
  const auto f = static_cast<int>(from);
  const auto t = static_cast<int>(to);
  if (!opened[f][t]) {
    converters[f][t] = iconv_open(CharsetName(to), CharsetName(from));
    opened[f][t] = true;
  }
  iconv_t converter = converters[f][t];
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    return false;
  }
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string in = text;
  // Four bytes out per byte in covers every pair of these encodings.
  out->assign(in.size() * 4 + 8, '\0');
  char* inBytes = in.data();
  std::size_t inLeft = in.size();
  char* outBytes = out->data();
  std::size_t outLeft = out->size();
  if (iconv(converter, &inBytes, &inLeft, &outBytes, &outLeft) == static_cast<std::size_t>(-1) ||
      inLeft != 0 ||
      iconv(converter, nullptr, nullptr, &outBytes, &outLeft) == static_cast<std::size_t>(-1)) {
    return false;
  }
  out->resize(out->size() - outLeft);
  return true;
}
