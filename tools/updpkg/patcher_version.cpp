#include "tools/updpkg/patcher_version.h"

#include "tools/builder/name_encoding.h"
#include "tools/updpkg/patcher_output.h"

namespace {

// The restorer's own words around the title, in the code page 932 bytes it shows them in
// (ui/texts.cpp: the final box's caption and what an undo's caption adds).
constexpr char kLocalisedSuffix[] = "\x93\xfa\x96\x7b\x8c\xea\x89\xbb";     // 日本語化
constexpr char kUndoSuffix[] = "\x82\xcc\x8e\xe6\x82\xe8\x8f\xc1\x82\xb5";  // の取り消し

// UTF-8 that ConvertName made, so well formed: surrogate pairs past the first plane.
std::u16string Utf16(const std::string& utf8) {
  std::u16string text;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + k < utf8.size(); ++k) {
      c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += length;
    if (c >= 0x10000) {
      c -= 0x10000;
      text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(c));
    }
  }
  return text;
}

bool ToUtf16(const std::string& text, NameCharset from, std::u16string* out) {
  std::string utf8;
  if (!ConvertName(text, from, NameCharset::Utf8, &utf8)) {
    return false;
  }
  *out = Utf16(utf8);
  return true;
}

}  // namespace

std::string ComposeCaption(const std::string& product, const std::string* caption, bool undo) {
  const std::string shown = caption != nullptr ? *caption : product + kLocalisedSuffix;
  return undo ? shown + kUndoSuffix : shown;
}

std::string PatcherCaption(const EmbedRequest& request) {
  if (!request.title.given && !request.caption.given) {
    return "";
  }
  return ComposeCaption(request.title.text, request.caption.given ? &request.caption.text : nullptr,
                        request.undo);
}

bool PatcherVersionChanges(const EmbedRequest& request, std::vector<VersionStringChange>* changes,
                           std::string* reason) {
  changes->clear();
  if (!request.title.given && !request.caption.given) {
    return true;
  }
  const std::string& product = request.title.given ? request.title.text : request.caption.text;
  std::u16string description;
  std::u16string name;
  std::u16string file;
  // The title and the caption were checked to convert; the caption with the restorer's
  // words after it converts as well as its parts.
  if (!ToUtf16(PatcherCaption(request), NameCharset::Package, &description) ||
      !ToUtf16(product, NameCharset::Package, &name)) {
    *reason = "the patcher's caption has no UTF-16 form for its version block";
    return false;
  }
  const std::string fileName = PathFileName(request.output);
  if (!ToUtf16(fileName, NameCharset::Folder, &file)) {
    *reason = "the file name " + fileName +
              " is not spelt in the terminal's encoding, and the version block cannot name it";
    return false;
  }
  *changes = {{u"FileDescription", description, true},
              {u"ProductName", name, true},
              {u"OriginalFilename", file, true}};
  return true;
}

bool VersionStub(const EmbedRequest& request, const std::string& stubPath,
                 std::vector<std::uint8_t>* stub, std::string* reason) {
  std::vector<VersionStringChange> changes;
  if (!PatcherVersionChanges(request, &changes, reason)) {
    return false;
  }
  if (changes.empty()) {
    return true;
  }
  std::vector<std::uint8_t> changed;
  const PeStatus status =
      ChangeProgramVersionStrings(stub->data(), stub->size(), changes, &changed);
  if (!status.ok()) {
    *reason = "the stub " + stubPath + " cannot name the product in its version block (" +
              status.reason + "); a stub whose block can be read is needed with --title or " +
              "--caption";
    return false;
  }
  stub->swap(changed);
  return true;
}
