// What the user is told when a whole-file transfer fails: the file layer only says why.
#pragma once

#include "fileio/fileio.h"
#include "ui/user_interface.h"

enum class FileDirection { Read, Write };

// A read that cannot open its file: the path as the text under "ファイルオープンエラー！";
// a write that cannot: "ファイルがオープンできません。" with the path as the caption; no memory
// for the block: "メモリーエリアが確保できません" under "メモリーエラー！". A short transfer
// shows nothing.
void ShowFileProblem(WindowHandle window, FileProblem problem, FileDirection direction,
                     const char* path);
