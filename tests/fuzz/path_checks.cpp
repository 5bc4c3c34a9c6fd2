#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "package/names.h"
#include "restore/paths.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

// Code page 932 written out again here, independently of paths.cpp: a lead byte takes
// the byte after it (unless that is the NUL) into one character.
bool Lead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::size_t CharAt(const std::string& text, std::size_t i) {
  return Lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

bool NameSeparator(char byte) {
  return byte == '\\' || byte == '/';
}

// Where the last component of a package name starts (after its last separator).
std::size_t LastComponent(const std::string& name) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = CharAt(name, i);
    if (length == 1 && NameSeparator(name[i])) {
      start = i + 1;
    }
    i += length;
  }
  return start;
}

// A heap block of exactly `size` bytes, so that the address sanitizer flags the first
// byte written past it.
struct ExactBuffer {
  explicit ExactBuffer(std::int64_t length)
      : bytes(static_cast<char*>(std::malloc(static_cast<std::size_t>(length > 0 ? length : 0)))),
        size(length) {}
  ~ExactBuffer() { std::free(bytes); }
  ExactBuffer(const ExactBuffer&) = delete;
  ExactBuffer& operator=(const ExactBuffer&) = delete;
  // The string in the block; a block without a NUL is reported as such.
  bool Text(std::string* text) const {
    const void* nul = size > 0 ? std::memchr(bytes, 0, static_cast<std::size_t>(size)) : nullptr;
    if (nul == nullptr) {
      return false;
    }
    text->assign(bytes, static_cast<std::size_t>(static_cast<const char*>(nul) - bytes));
    return true;
  }
  char* bytes;
  std::int64_t size;
};

std::string CheckJoin(const std::string& folder, const std::string& name) {
  const auto need = static_cast<std::int64_t>(folder.size() + name.size()) + 1;
  // The mapping a join must make: separators of the package become the host's, and
  // the second byte of a double-byte character is never taken for one.
  std::string expected = folder;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = CharAt(name, i);
    expected += length == 1 && NameSeparator(name[i]) ? std::string(1, kFolderSeparator)
                                                      : name.substr(i, length);
    i += length;
  }
  for (std::int64_t outSize = need - 1; outSize <= need + 1; ++outSize) {
    if (outSize < 0) {
      continue;
    }
    ExactBuffer out(outSize);
    const bool joined = JoinPath(folder.c_str(), name.c_str(), out.bytes,
                                 static_cast<std::int32_t>(outSize), Cp932LeadByte);
    if (joined != (outSize >= need)) {
      return "JoinPath answers wrongly for a buffer of " + std::to_string(outSize) + " bytes";
    }
    std::string text;
    if (joined && (!out.Text(&text) || text != expected)) {
      return "JoinPath composed something else than folder + name";
    }
  }
  return "";
}

std::string CheckBackupName(const std::string& name) {
  const std::size_t last = LastComponent(name);
  const bool hasFile = last < name.size();
  std::string expected;
  if (hasFile) {
    expected = name.substr(0, last) + "$" + name.substr(last + CharAt(name, last));
  }
  const auto length = static_cast<std::int64_t>(name.size());
  for (std::int64_t outSize = length - 1; outSize <= length + 2; ++outSize) {
    if (outSize < 0) {
      continue;
    }
    ExactBuffer out(outSize);
    const bool made = MakeBackupName(name.c_str(), out.bytes, static_cast<std::int32_t>(outSize),
                                     NameSeparators::Package, Cp932LeadByte);
    if (made && !hasFile) {
      return "MakeBackupName made a backup name for a name that names no file";
    }
    if (hasFile && made != (outSize >= length + 1)) {
      return "MakeBackupName answers wrongly for a buffer of " + std::to_string(outSize) + " bytes";
    }
    std::string text;
    if (made && (!out.Text(&text) || text != expected)) {
      return "MakeBackupName did not replace the first character of the last component";
    }
    // The backup must lie in the source's own folder: same folder part, and nothing
    // after the "$" that reads as a separator.
    if (made && (LastComponent(text) != last || text.compare(0, last, name, 0, last) != 0)) {
      return "MakeBackupName's backup name leaves the source's folder";
    }
  }
  return "";
}

std::string CheckSplit(const std::string& path) {
  std::size_t nameStart = 0;
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t length = CharAt(path, i);
    if (length == 1 && path[i] == kFolderSeparator) {
      nameStart = i + 1;
    }
    i += length;
  }
  const auto folderNeed = static_cast<std::int64_t>(nameStart) + 1;
  const auto nameNeed = static_cast<std::int64_t>(path.size() - nameStart) + 1;
  const std::int64_t sizes[][2] = {{folderNeed, nameNeed},
                                   {folderNeed - 1, nameNeed},
                                   {folderNeed, nameNeed - 1},
                                   {folderNeed + 1, nameNeed + 1}};
  for (const auto& size : sizes) {
    ExactBuffer folder(size[0]);
    ExactBuffer name(size[1]);
    const bool split =
        SplitChosenPath(path.c_str(), folder.bytes, static_cast<std::int32_t>(size[0]), name.bytes,
                        static_cast<std::int32_t>(size[1]), Cp932LeadByte);
    if (split != (size[0] >= folderNeed && size[1] >= nameNeed)) {
      return "SplitChosenPath answers wrongly for its buffer sizes";
    }
    std::string folderText;
    std::string nameText;
    if (split && (!folder.Text(&folderText) || !name.Text(&nameText) ||
                  folderText != path.substr(0, nameStart) || nameText != path.substr(nameStart))) {
      return "SplitChosenPath did not cut at the last separator";
    }
  }
  return "";
}

// Resolves components the way a file system would, climbing at "..": false when the
// walk ever leaves the folder it started in.
bool StaysInside(const std::vector<std::string>& components, bool windows) {
  std::int64_t depth = 0;
  for (const std::string& component : components) {
    std::string name = component;
    std::size_t dots = 0;
    for (char c : name) {
      dots += c == '.' ? 1 : 0;
    }
    if (windows) {
      // Windows drops trailing dots and blanks; "..." or ". ." may then mean "..".
      while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.pop_back();
      }
      if (name.empty()) {
        name = dots >= 2 ? ".." : ".";
      }
    }
    if (name.empty() || name == ".") {
      continue;
    }
    depth += name == ".." ? -1 : 1;
    if (depth < 0) {
      return false;
    }
  }
  return true;
}

std::string CheckSafeName(const std::string& name) {
  if (!IsSafeRelativeName(name.c_str(), Cp932LeadByte)) {
    return "";
  }
  if (name.empty() || NameSeparator(name[0]) || name.find(':') != std::string::npos) {
    return "IsSafeRelativeName accepted an empty, absolute or drive name";
  }
  // On Windows: the name's own separators, read with the code page.
  std::vector<std::string> windows(1);
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = CharAt(name, i);
    if (length == 1 && NameSeparator(name[i])) {
      windows.emplace_back();
    } else {
      windows.back() += name.substr(i, length);
    }
    i += length;
  }
  if (!StaysInside(windows, true)) {
    return "IsSafeRelativeName accepted a name that leaves the folder on Windows";
  }
  // On the host: the joined path as the kernel splits it, byte by byte.
  const std::string base = std::string("/base/dir") + kFolderSeparator;
  std::vector<char> joined(base.size() + name.size() + 1);
  if (!JoinPath(base.c_str(), name.c_str(), joined.data(), static_cast<std::int32_t>(joined.size()),
                Cp932LeadByte)) {
    return "JoinPath refused a buffer that fits";
  }
  std::vector<std::string> host(1);
  for (const char* at = joined.data() + base.size(); *at != '\0'; ++at) {
    if (*at == kFolderSeparator) {
      host.emplace_back();
    } else {
      host.back() += *at;
    }
  }
  if (!StaysInside(host, false)) {
    return "IsSafeRelativeName accepted a name that leaves the folder once joined";
  }
  return "";
}

}  // namespace

std::string CheckPathBytes(const std::uint8_t* data, std::size_t size) {
  // Up to three NUL-separated strings: a folder, a package name, a chosen path.
  std::string parts[3];
  std::size_t part = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (++part == 3) {
        break;
      }
    } else {
      parts[part] += static_cast<char>(data[i]);
    }
  }
  const std::string& folder = parts[0];
  const std::string& name = parts[1];
  const std::string& path = parts[2];
  std::string broken = CheckJoin(folder, name);
  for (const std::string* text : {&name, &folder, &path}) {
    if (broken.empty()) {
      broken = CheckBackupName(*text);
    }
    if (broken.empty()) {
      broken = CheckSafeName(*text);
    }
    if (broken.empty()) {
      broken = CheckSplit(*text);
    }
  }
  return broken;
}
