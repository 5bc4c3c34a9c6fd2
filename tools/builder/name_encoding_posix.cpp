// Name conversion on the host, with the folders' encoding taken from the locale.
#include "fileio/host_charset.h"
#include "tools/builder/name_encoding.h"

namespace {

const char* CharsetName(NameCharset charset) {
  switch (charset) {
    case NameCharset::Package:
      return kCp932Charset;
    case NameCharset::Utf8:
      return "UTF-8";
    case NameCharset::Folder:
      break;
  }
  return HostCharset();
}

}  // namespace

bool ConvertName(const std::string& text, NameCharset from, NameCharset to, std::string* out) {
  if (from == to) {
    *out = text;
    return true;
  }
  return ConvertCharset(text, CharsetName(from), CharsetName(to), out);
}
