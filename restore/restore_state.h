// State that lives across records for the whole run (one process, one thread).
#pragma once

#include <cstdint>

#include "package/package_format.h"
#include "ui/user_interface.h"

// A folder path plus its separator: 259 bytes from the current-folder call or the
// dialog, the separator and the NUL, with room to spare.
constexpr std::int32_t kBaseFolderSize = 264;
// A base folder joined with a name of up to 259 bytes (a name taken from the dialog).
constexpr std::int32_t kPathBufferSize = kBaseFolderSize + 260;
// The current source name: a record's name (255 bytes) or one accepted in the dialog.
constexpr std::int32_t kSourceNameSize = 260;

// Where sources are found and targets written; always ends in the folder separator.
extern char BaseFolder[kBaseFolderSize];
// Progress lines drawn so far in this run; the next one goes to y = 20 x this.
extern std::int32_t RestoredLineCount;
// 1 once the user declined to continue after a failed record.
extern std::int32_t RunInterrupted;
// The one open-file dialog record (constant fields set by SetUpSourceDialog).
extern SourceDialogRecord SourceDialog;
// The locked package and its record table, valid for the whole run.
extern const std::uint8_t* PackageBytes;
extern std::int32_t PackageSize;
extern RecordTable PackageRecords;

// Fills the constant fields of SourceDialog for the main window (done once, at start).
void SetUpSourceDialog(WindowHandle window);
// BaseFolder = the current folder followed by one separator. When the folder cannot be
// had, or does not fit, the user is told and the result is false: BaseFolder is then
// empty and no run may start, since a separator alone would send every record to the
// root of the drive.
bool SetInitialBaseFolder(WindowHandle window);
