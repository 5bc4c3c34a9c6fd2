// A real temporary folder, a scripted user interface and fresh transfer counts for
// each test of the file layer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fileio/fileio.h"
#include "fileio/test_hooks.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

class FileLayerTest : public ::testing::Test {
 protected:
  FileLayerTest() : ui(InstallScriptedUi()) { ResetTransferCounts(); }

  // Any value will do: the file layer only passes the owner on to its boxes.
  WindowHandle window = reinterpret_cast<WindowHandle>(static_cast<std::intptr_t>(0x5A5A));
  TempFolder folder;
  ScriptedUi& ui;
};

inline Bytes BlockBytes(const unsigned char* block, std::int64_t from, std::int64_t to) {
  return Bytes(block + from, block + to);
}
