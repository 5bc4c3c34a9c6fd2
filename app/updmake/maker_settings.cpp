#include "app/updmake/maker_settings.h"

#include <windows.h>

namespace {

const char kSection[] = "updmake";

std::string ReadKey(const std::string& path, const char* key) {
  // Two folders' worth, and room for a list of renamed files.
  char value[8192];
  GetPrivateProfileStringA(kSection, key, "", value, sizeof value, path.c_str());
  return value;
}

bool ReadFlag(const std::string& path, const char* key, bool fallback) {
  const std::string value = ReadKey(path, key);
  return value.empty() ? fallback : value != "0";
}

void WriteKey(const std::string& path, const char* key, const std::string& value) {
  WritePrivateProfileStringA(kSection, key, value.c_str(), path.c_str());
}

// The rename field's lines on one line of the ini: '|' between them, which no Windows
// name holds.
std::string JoinedLines(const std::string& text) {
  std::string joined;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
      joined += '|';
      ++at;
    } else if (text[at] == '\n') {
      joined += '|';
    } else {
      joined += text[at];
    }
  }
  return joined;
}

std::string SplitLines(const std::string& joined) {
  std::string text;
  for (char c : joined) {
    if (c == '|') {
      text += "\r\n";
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

std::string SettingsPath() {
  char program[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length >= sizeof program) {
    return "";
  }
  std::string path(program, length);
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('\\');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    path.erase(dot);
  }
  return path + ".ini";
}

MakerSettings LoadSettings(const std::string& path) {
  MakerSettings settings;
  if (path.empty()) {
    return settings;
  }
  settings.oldFolder = ReadKey(path, "old");
  settings.newFolder = ReadKey(path, "new");
  settings.product = ReadKey(path, "product");
  settings.output = ReadKey(path, "output");
  settings.maps = SplitLines(ReadKey(path, "map"));
  settings.sums = ReadFlag(path, "sums", settings.sums);
  settings.timeOnly = ReadFlag(path, "timeonly", settings.timeOnly);
  settings.undo = ReadFlag(path, "undo", settings.undo);
  settings.admin = ReadFlag(path, "admin", settings.admin);
  settings.block = ReadKey(path, "block") == "1" ? 1 : 8;
  return settings;
}

void SaveSettings(const std::string& path, const MakerSettings& settings) {
  if (path.empty()) {
    return;
  }
  WriteKey(path, "old", settings.oldFolder);
  WriteKey(path, "new", settings.newFolder);
  WriteKey(path, "product", settings.product);
  WriteKey(path, "output", settings.output);
  WriteKey(path, "map", JoinedLines(settings.maps));
  WriteKey(path, "sums", settings.sums ? "1" : "0");
  WriteKey(path, "timeonly", settings.timeOnly ? "1" : "0");
  WriteKey(path, "undo", settings.undo ? "1" : "0");
  WriteKey(path, "admin", settings.admin ? "1" : "0");
  WriteKey(path, "block", settings.block == 1 ? "1" : "8");
}
