// The state of one restore run, which lives across its records: RunRestore makes it and
// hands it to every step as its first argument, so that nothing else keeps state between
// records.
#pragma once

#include <cstdint>

#include "package/checksum_table.h"
#include "package/extended_package.h"
#include "package/names.h"
#include "package/package_format.h"
#include "restore/run_shell.h"
#include "ui/user_interface.h"

// A base folder joined with a name of up to 259 bytes (a name taken from the dialog).
constexpr std::int32_t kPathBufferSize = kBaseFolderSize + 260;
// The current source name: a record's name (255 bytes) or one accepted in the dialog.
constexpr std::int32_t kSourceNameSize = 260;

struct KeptFiles;

struct RestoreRun {
  // The main window: the owner of every box the run shows, and where its lines are drawn.
  WindowHandle Window;
  // The product's name in the texts ("Quillfern", or the patcher's own).
  char ProductName[kProductNameLimit + 1];
  // The caption of the boxes that name the product: "<product>日本語化", or the patcher's own
  // caption, each followed by what an undo patcher adds.
  char Caption[kCaptionLimit + 64];
  // An undo patcher's: its last boxes say that it took the patch back.
  bool Undoes;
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
  // The extended package, checked whole before the first record, and its records; null
  // and none without one. Its records' buffers are the shell's, for the whole run.
  const std::uint8_t* ExtendedBytes;
  std::int32_t ExtendedSize;
  ExtendedTable ExtendedRecords;
  ExtendedBuffers* Extended;
  // Where a double-byte character starts in this platform's paths (never null).
  LeadByteRule IsLeadByte;
  // Records are rebuilt in memory images first (falling back to streams), or streamed.
  bool ImagesFirst;
  // A rebuilt file is flushed before its backup goes, and the journal before each step
  // (the shell's flushWrites).
  bool FlushWrites = true;
  // A run that changes all or nothing (a package with its checksum table): the files it
  // foresees, keeps and holds, and its journal. Null otherwise.
  KeptFiles* Kept;
};

// Sets the run's fixed choices from the shell: the lead-byte rule and the way records
// are rebuilt. A run made by hand (the tests of single steps) calls it too.
void SetRunChoices(RestoreRun* run, LeadByteRule isLeadByte, RestorePath path);

// Takes the product's name a patcher carries (code page 932 bytes, not NUL-terminated)
// when it keeps the rules of CheckProductName. Anything else, or none, leaves the texts
// with their own name, so that they are exactly what they always were.
void SetProductName(RestoreRun* run, const std::uint8_t* name, std::int32_t size);

// Sets the caption of the boxes that name the product: the patcher's own caption where it
// carries one that keeps the rules (null or anything else: "<product>日本語化"), and for an
// undo patcher what it adds, and whether the last boxes say so. After SetProductName.
void SetCaption(RestoreRun* run, const std::uint8_t* caption, std::int32_t size, bool undo);

// The last box's text of a run that restored every file, and of one that found every file
// done already: an undo's own where the run undoes a patch.
const char* FinishedText(const RestoreRun& run);
const char* AlreadyDoneText(const RestoreRun& run);

// Sets the run's main window and fills the constant fields of its SourceDialog for it.
void SetUpSourceDialog(RestoreRun* run, WindowHandle window);
