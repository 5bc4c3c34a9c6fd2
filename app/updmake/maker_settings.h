// What the window remembers between runs: the last folders, names and options, in an ini
// file beside the program (updmake.ini), never in the registry, so that the kit stays a
// folder that can be copied or deleted whole.
#pragma once

#include <string>

struct MakerSettings {
  std::string oldFolder;
  std::string newFolder;
  std::string product;
  std::string output;
  std::string maps;  // the rename field's lines, "\r\n" between them
  bool sums = true;
  bool timeOnly = true;  // files whose time alone changed get a record
  bool undo = false;
  bool admin = false;  // the patchers ask for administrator rights
  int block = 8;
};

// The ini file beside the running program: its path with ".ini" for ".exe".
std::string SettingsPath();
// Missing keys keep their defaults; a block other than 1 reads as 8.
MakerSettings LoadSettings(const std::string& path);
// Best effort: a folder that takes no file (a kit under Program Files) only forgets.
void SaveSettings(const std::string& path, const MakerSettings& settings);
