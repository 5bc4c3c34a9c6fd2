// Name conversion on Windows. The ANSI calls hand out names in the system code page, the
// one a Japanese system's restorer opens them in: folder names are package names as they
// are. Only JSON needs another encoding, through UTF-16.
#include <windows.h>

#include "tools/builder/name_encoding.h"

namespace {

constexpr UINT kPackageCodePage = 932;

UINT CodePageOf(NameCharset charset) {
  return charset == NameCharset::Utf8 ? CP_UTF8 : kPackageCodePage;
}

}  // namespace

bool ConvertName(const std::string& text, NameCharset from, NameCharset to, std::string* out) {
  if (CodePageOf(from) == CodePageOf(to) || text.empty()) {
    *out = text;
    return true;
  }
  const int length = static_cast<int>(text.size());
  const int wide =
      MultiByteToWideChar(CodePageOf(from), MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (wide <= 0) {
    return false;
  }
  std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CodePageOf(from), MB_ERR_INVALID_CHARS, text.data(), length, &utf16[0], wide);
  const UINT toPage = CodePageOf(to);
  BOOL lossy = FALSE;
  // The code page 932 direction says when a character had to be replaced; UTF-8 has them all.
  BOOL* lossyFlag = toPage == CP_UTF8 ? nullptr : &lossy;
  // No best fit either: a look-alike character would name another file.
  const DWORD flags = toPage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int bytes =
      WideCharToMultiByte(toPage, flags, utf16.data(), wide, nullptr, 0, nullptr, lossyFlag);
  if (bytes <= 0 || lossy) {
    return false;
  }
  out->assign(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(toPage, flags, utf16.data(), wide, &(*out)[0], bytes, nullptr, lossyFlag);
  return !lossy;
}
