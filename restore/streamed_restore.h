// Rebuilding a target run by run from its source file, with no image of either in memory.
#pragma once

#include <cstdint>

#include "fileio/fileio.h"
#include "ui/user_interface.h"

// Writes the target's new-size bytes from the record's op stream: copy runs from the
// source file (sourcePath null for a record without a source), literal runs from the
// package, zeros past the source's end. The target, open and holding them all, is the
// result; the caller finishes and closes it. kNoStream when it failed, with the boxes of
// the whole-file transfers: a source that cannot be opened (text the path, caption
// "ファイルオープンエラー！"), a target that cannot ("ファイルがオープンできません。", caption
// the path); a read or a write that falls short shows none. `created` tells whether the
// target was created or truncated.
// Opens a record's source for streaming (kNoStream for no source, sourcePath null). A
// source that cannot be opened shows the open box; one shorter than its size fails
// before the target is touched, as a short read of a whole-file transfer does, without a
// box. False when either failed.
bool OpenRecordSource(WindowHandle window, const char* sourcePath, std::int64_t sourceSize,
                      StreamFile* source);

StreamFile StreamTarget(WindowHandle window, const char* sourcePath, std::int64_t sourceSize,
                        const std::uint8_t* ops, std::int32_t opsLength, std::int32_t newSize,
                        const char* targetPath, bool* created);
