// Rebuilding the target of an extended record run by run: copies from anywhere in the
// source (inside the kernel where it can), adds through a window on the source, literals
// from the package. Neither file is ever whole in memory.
#pragma once

#include <cstdint>

#include "fileio/fileio.h"
#include "package/extended_package.h"
#include "restore/extended_buffers.h"
#include "ui/user_interface.h"

// Writes the target's new-size bytes from the record's ops (sourcePath null for a record
// without a source). The target, open and holding them all, is the result; the caller
// finishes and closes it. kNoStream when it failed, with the boxes of a fixed record's
// streamed rebuild (a source that cannot be opened: text the path, caption
// "ファイルオープンエラー！"; a target that cannot: "ファイルがオープンできません。", caption
// the path; a short read or write: none), and the memory box when an inflater cannot
// have its memory. `created` tells whether the target was created or truncated.
StreamFile StreamExtendedTarget(WindowHandle window, const char* sourcePath,
                                std::int64_t sourceSize, const ExtendedRecord& record,
                                ExtendedBuffers* buffers, const char* targetPath, bool* created);
