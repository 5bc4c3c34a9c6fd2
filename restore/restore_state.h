// The state of one restore run, which lives across its records: RunRestore makes it and
// hands it to every step, so that nothing else keeps state between records.
#pragma once

#include <cstdint>

#include "package/checksum_table.h"
#include "package/package_format.h"
#include "ui/user_interface.h"

// A folder path plus its separator: 259 bytes from the current-folder call or the
// dialog, the separator and the NUL, with room to spare.
constexpr std::int32_t kBaseFolderSize = 264;
// A base folder joined with a name of up to 259 bytes (a name taken from the dialog).
constexpr std::int32_t kPathBufferSize = kBaseFolderSize + 260;
// The current source name: a record's name (255 bytes) or one accepted in the dialog.
constexpr std::int32_t kSourceNameSize = 260;
// The product's name in the texts: at most this many code page 932 bytes.
constexpr std::int32_t kProductNameLimit = 64;

struct RestoreRun {
  // The product's name in the texts ("Quillfern", or the patcher's own).
  char ProductName[kProductNameLimit + 1];
  // Where sources are found and targets written; always ends in the folder separator.
  char BaseFolder[kBaseFolderSize];
  // Progress lines drawn so far in this run; the next one goes to y = 20 x this.
  std::int32_t RestoredLineCount;
  // 1 once the user declined to continue after a failed record.
  std::int32_t RunInterrupted;
  // The one open-file dialog record, and the buffers it points at for the whole run:
  // the file name (pre-filled before each use, the chosen path after it) and the title
  // of the chosen file, which nothing reads.
  SourceDialogRecord SourceDialog;
  char dialogFile[kDialogFileBufferSize];
  char dialogFileTitle[kDialogFileTitleSize];
  // The locked package and its record table, valid for the whole run.
  const std::uint8_t* PackageBytes;
  std::int32_t PackageSize;
  ::RecordTable RecordTable;
  // The package's checksum table, when it came with one that belongs to it; null
  // otherwise, and the run then does exactly what it does without one.
  const ChecksumTable* Checksums;
  ChecksumTable checksumTable;
};

// Takes the product's name a patcher carries (code page 932 bytes, not NUL-terminated):
// 1 to kProductNameLimit printable bytes of whole characters. Anything else, or none,
// leaves the texts with their own name, so that they are exactly what they always were.
void SetProductName(RestoreRun* run, const std::uint8_t* name, std::int32_t size);

// Fills the constant fields of the run's SourceDialog for the main window.
void SetUpSourceDialog(RestoreRun* run, WindowHandle window);

// The folder a run starts in: the current folder followed by one separator, into a
// buffer of kBaseFolderSize bytes. When the folder cannot be had, or does not fit, the
// user is told and the result is false: no run may start then, since a separator alone
// would send every record to the root of the drive.
bool GetInitialBaseFolder(WindowHandle window, char* folder);
