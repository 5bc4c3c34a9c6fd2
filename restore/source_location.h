// Settling which file a record is rebuilt from, with the user's help when needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "restore/record_checksums.h"
#include "restore/restore_state.h"
#include "ui/user_interface.h"

enum class SourceCheck { Match, Missing, SizeDiffers, TimeDiffers };

// Status, then size, then time; the first test that fails decides. actualTime gets the
// file's modification time when the status was obtained.
SourceCheck CheckSourceFile(const char* path, std::int32_t size, std::int32_t time,
                            std::int32_t* actualTime);

// True when the run's BaseFolder + sourceName is the file to restore from. Asks the user through
// the dialog until a file passes (or its time stamp is accepted) or the user cancels; an accepted
// file replaces sourceName (kSourceNameSize bytes) and moves BaseFolder (to the product's root when
// the record's source lies in a subfolder and the file was picked there); then *fromDialog (when
// given) is set, since sourceName is now spelt as this platform spells names (NameKind::Platform).
// With the record's checksums, a file of the right size and time must also hold the
// expected bytes; one that does not is refused like one of the wrong size, with its own
// message, in the first test and in the dialog. sums->targetFits then tells whether the
// accepted file makes the expected target.
bool LocateSource(RestoreRun* run, char* sourceName, std::int32_t size, std::int32_t time,
                  RecordChecksums* sums = nullptr, bool* fromDialog = nullptr);

// The product's folder, asked for once where the run started in a folder without any of
// the product's files: the open-file dialog, pre-filled with the first of `sourceNames`
// (the package's names of the records' sources). A file picked there moves BaseFolder to
// the product's root: its folder, less the folder parts of the source it is named like
// (a file picked in a subfolder of the product). False when the user cancelled.
bool ChooseProductFolder(RestoreRun* run, const std::vector<std::string>& sourceNames);
