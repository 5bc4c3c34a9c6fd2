#include "fileio/host_charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cstring>

namespace {

bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

struct OpenConverter {
  char from[32];
  char to[32];
  iconv_t converter;
};

// One converter per pair of encodings, opened on first use and kept for the life of the
// process: names are converted one by one, thousands of times in a large folder. Static
// storage that is never destroyed, so that the open converters stay reachable to the end.
iconv_t ConverterFor(const char* from, const char* to, bool* kept) {
  *kept = true;
  static OpenConverter open[8];
  static int count = 0;
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(open[i].from, from) == 0 && std::strcmp(open[i].to, to) == 0) {
      return open[i].converter;
    }
  }
  const iconv_t converter = iconv_open(to, from);
  // A name too long to keep, or no room left: the converter serves this call alone.
  if (count == 8 || std::strlen(from) >= sizeof open[0].from ||
      std::strlen(to) >= sizeof open[0].to) {
    *kept = false;
    return converter;
  }
  OpenConverter& entry = open[count++];
  std::strcpy(entry.from, from);
  std::strcpy(entry.to, to);
  entry.converter = converter;
  return converter;
}

}  // namespace

const char* HostCharset() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) {
    return "UTF-8";
  }
  return codeset;
}

bool ConvertCharset(const std::string& text, const char* from, const char* to, std::string* out) {
  // Every encoding used here spells ASCII as ASCII, and most names are ASCII.
  if (std::strcmp(from, to) == 0 || IsAscii(text)) {
    *out = text;
    return true;
  }
  bool kept = true;
  iconv_t converter = ConverterFor(from, to, &kept);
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
  const bool converted =
      iconv(converter, &inBytes, &inLeft, &outBytes, &outLeft) != static_cast<std::size_t>(-1) &&
      inLeft == 0 &&
      iconv(converter, nullptr, nullptr, &outBytes, &outLeft) != static_cast<std::size_t>(-1);
  if (!kept) {
    iconv_close(converter);
  }
  if (converted) {
    out->resize(out->size() - outLeft);
  }
  return converted;
}
