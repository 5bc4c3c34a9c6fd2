#include "fileio/host_charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cstring>
#include <vector>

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
  std::string from;
  std::string to;
  iconv_t converter;
};

// One converter per pair of encodings, opened on first use and kept: names are
// converted one by one, thousands of times in a large folder. Kept for the whole process,
// never destroyed: a list freed at exit would leave the converters unreachable, which the
// leak checker of the sanitizer builds reports.
iconv_t ConverterFor(const char* from, const char* to) {
  static std::vector<OpenConverter>& open = *new std::vector<OpenConverter>;
  for (const OpenConverter& known : open) {
    if (known.from == from && known.to == to) {
      return known.converter;
    }
  }
  open.push_back({from, to, iconv_open(to, from)});
  return open.back().converter;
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
  iconv_t converter = ConverterFor(from, to);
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
