// Rebuilding a target run by run from its source file, with no image of either in memory.
#pragma once

#include <cstdint>

#include "ui/user_interface.h"

// Writes the target's new-size bytes from the record's op stream: copy runs from the
// source file (sourcePath null for a record without a source), literal runs from the
// package, zeros past the source's end. True when the target holds them all. The boxes
// are those of the whole-file transfers: a source that cannot be opened (text the path,
// caption "ファイルオープンエラー！"), a target that cannot ("ファイルがオープンできません。",
// caption the path); a read or a write that falls short shows none. `created` tells
// whether the target was created or truncated.
bool StreamTarget(WindowHandle window, const char* sourcePath, std::int64_t sourceSize,
                  const std::uint8_t* ops, std::int32_t opsLength, std::int32_t newSize,
                  const char* targetPath, bool* created);
