// Every text the user sees, as code page 932 byte strings (the sources are UTF-8;
// the compiler writes the literals as CP932 bytes).
#pragma once

extern const char kTextFileOpenError[];   // caption of a read-open failure
extern const char kTextMemoryArea[];      // memory failure text
extern const char kTextMemoryError[];     // memory failure caption
extern const char kTextCannotOpenFile[];  // write-open failure text
// The product's name in the texts below: this one, or the one a patcher carries.
extern const char kTextProductName[];
extern const char kTextSpecifySource[];  // first message of the search: product, source name
extern const char kTextSourceNotFound[];
extern const char kTextSourceSizeDiffers[];
extern const char kTextTimeStampQuestion[];  // %d required, %d given
extern const char kTextDialogTitle[];
extern const char kTextDialogFilter[];  // pairs of NUL-terminated strings
extern const char kTextRestored[];      // progress line, %s = target name
extern const char kTextContinue[];
extern const char kTextContinueCaption[];
extern const char kTextFinished[];
extern const char kTextInterrupted[];
extern const char kTextFinalCaption[];  // %s = product name
extern const char kTextUndoCaption[];   // what an undo patcher's caption adds
extern const char kTextUndoFinished[];  // an undo's last box when it restored every file
extern const char kTextBrokenRecord[];  // a record that failed its check, %s = reason
extern const char kTextBrokenRecordCaption[];
extern const char kTextUnsafeName[];    // a name that would leave the product folder: product, name
extern const char kTextPathTooLong[];   // a composed path the platform cannot take
extern const char kTextNoBaseFolder[];  // the current folder cannot be had
extern const char kTextFolderErrorCaption[];    // caption of that box
extern const char kTextSourceLeftAtBackup[];    // a source that could not be put back, %s = where
extern const char kTextSourceVersionDiffers[];  // right size and time, other contents
extern const char kTextTargetDiffers[];         // rebuilt bytes that are not the new file
extern const char kTextChecksumsOfAnotherPackage[];  // a checksum table that does not bind
extern const char kTextTargetIsBackup[];     // a target name that is the source's backup, %s = name
extern const char kTextFolderNotWritable[];  // the start folder takes no new file
extern const char kTextCannotMakeFolder[];   // a folder that cannot be made, %s = its path
// A patcher with a checksum table checks every source first and changes all or nothing.
extern const char kTextTimeStampDates[];   // the time question: required, given (dates)
extern const char kTextLeftOutQuestion[];  // sources cancelled in the first pass: %s = list
extern const char kTextNothingChanged[];   // the run changed nothing: %s = why
extern const char kTextFailedFile[];       // why: the file that failed, %s = its name
extern const char kTextStoppedByUser[];    // why: the user stopped at the question
extern const char kTextSpaceShort[];       // why: too little room, %s needed, %s free
extern const char kTextLeftOut[];          // restored but for these files: %s = list
extern const char kTextMoreFiles[];        // the end of a cut list: %d more
// A failure whose take-back could not put every file back: %s = a line for each, and why.
extern const char kTextNotTakenBack[];
extern const char kTextLeftAtBackup[];    // %s = the file, %s = where its contents are
extern const char kTextNewFileStays[];    // a file the run wrote that stays: %s = it
extern const char kTextNewFolderStays[];  // a folder the run made that stays: %s = it
// A folder the release drops that holds other files, and stays: %s = its path; in the
// final box of a run with a checksum table, %s = their list.
extern const char kTextFolderKept[];
extern const char kTextFoldersKept[];
// A folder without any of the product's files: %s = the product, twice.
extern const char kTextNotTheProductsFolder[];
extern const char kTextNoProductFolder[];  // why: the user did not show where it is
extern const char kTextAlreadyRestored[];  // a second run: every file restored already
extern const char kTextUndoAlreadyDone[];  // the same for an undo patcher
// The check of a large file before anything changes: %s = its name.
extern const char kTextChecking[];
// Another run works in the product folder; this one changes nothing.
extern const char kTextAnotherRun[];
extern const char kTextAnotherRunCaption[];

// The reason of a malformed record, for the user (Japanese).
enum class RecordProblem;
const char* RecordProblemText(RecordProblem problem);
// The reason of a malformed extended package, for the user (Japanese).
enum class ExtendedProblem;
const char* ExtendedProblemText(ExtendedProblem problem);
