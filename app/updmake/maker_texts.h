// Every text of the maker's window, as code page 932 byte strings (the source is UTF-8;
// the compiler writes the literals as CP932 bytes), the way the restorer keeps its own.
#pragma once

extern const char kMakerTitle[];  // the window's title bar
extern const char kMakerOldFolder[];
extern const char kMakerNewFolder[];
extern const char kMakerProductName[];
extern const char kMakerOutput[];
extern const char kMakerMap[];
extern const char kMakerBrowse[];
extern const char kMakerBrowseOld[];  // the folder picker's line for each field
extern const char kMakerBrowseNew[];
extern const char kMakerBrowseOutput[];  // the title of the output's file dialog
extern const char kMakerOutputFilter[];  // its file types, each "name\0pattern\0"
extern const char kMakerSums[];
extern const char kMakerTimeOnly[];
extern const char kMakerUndo[];
extern const char kMakerAdmin[];  // the patchers ask for administrator rights (--admin)
extern const char kMakerBlock[];
extern const char kMakerMake[];
extern const char kMakerCancel[];
extern const char kMakerOpenFolder[];
extern const char kMakerClose[];
extern const char kMakerDefaultOutput[];  // without a product name
extern const char kMakerOutputSuffix[];   // after the product name
extern const char kMakerUndoSuffix[];     // the undo patcher: before ".exe" of the output

// The list's columns and the words of its notes.
extern const char kMakerColumnTarget[];
extern const char kMakerColumnSource[];
extern const char kMakerColumnNewSize[];
extern const char kMakerColumnRecordSize[];
extern const char kMakerColumnCopied[];
extern const char kMakerColumnNotes[];
extern const char kMakerNoteMoved[];     // an extended record: data moved
extern const char kMakerNoteExtended[];  // an extended record for another reason
extern const char kMakerNoteTimeOnly[];
extern const char kMakerNoteBeyond[];  // past the records the fixed package holds
extern const char kMakerNoteFolder[];
extern const char kMakerNoteRetire[];
extern const char kMakerNoteNoSource[];
// A name the build refused, listed in place of the records: why, and, for the old
// version's names, which folder it is in; a name Windows cannot hold also says which rule.
extern const char kMakerNoteNoPackageForm[];
extern const char kMakerNoteWindowsCannotHold[];
extern const char kMakerNoteWindowsTwin[];
extern const char kMakerNoteInOldFolder[];
extern const char kMakerNoteReservedDevice[];
extern const char kMakerNoteForbiddenCharacter[];
extern const char kMakerNoteControlCharacter[];
extern const char kMakerNoteTrailingDotOrBlank[];

// What the status line says while and after a run.
extern const char kMakerReady[];
extern const char kMakerBuilding[];
extern const char kMakerEmbedding[];
extern const char kMakerTrying[];
extern const char kMakerUndoBuilding[];
extern const char kMakerUndoTrying[];
extern const char kMakerCancelling[];
extern const char kMakerMade[];         // %s = output, %d = files equal to the new version
extern const char kMakerMadeUntried[];  // %s = output
extern const char kMakerUndoMade[];     // %s = undo output, %d = files equal to the old version
extern const char kMakerCancelled[];

// The boxes: a caption and, for each failure, what happened and what to do.
extern const char kMakerErrorCaption[];
extern const char kMakerDoneCaption[];
extern const char kMakerNoOldFolder[];
extern const char kMakerNoNewFolder[];
extern const char kMakerNoOutput[];
extern const char kMakerOutputInFolder[];
extern const char kMakerSameFolder[];            // %s = the folder
extern const char kMakerNoOutputFolder[];        // %s = the folder the output names
extern const char kMakerOutputIsFolder[];        // %s = the output
extern const char kMakerOverwrite[];             // %s = the files there, one a line (Yes/No)
extern const char kMakerNoDifference[];          // the two versions make no record
extern const char kMakerNoDifferenceTimeOnly[];  // after it, when time-only files are left out
extern const char kMakerTitleNotConvertible[];   // %s = the characters, in UTF-16 (a wide box)
extern const char kMakerTitleTooLong[];          // %d = its bytes in code page 932
extern const char kMakerTitleControl[];
extern const char kMakerBadMap[];             // %s = the line and why
extern const char kMakerMapLine[];            // %d = the line's number, %s = the line
extern const char kMakerMapNoForm[];          // %d = the line's number, %s = the characters
extern const char kMakerNoStub[];             // %s = the places looked at, one a line
extern const char kMakerBadStub[];            // %s = why, in the window's words
extern const char kMakerOutputNotWritable[];  // %s = why
extern const char kMakerBuildFailed[];        // %s = why
extern const char kMakerSeeList[];            // after why, when the list shows refused names
extern const char kMakerEmbedFailed[];        // %s = why
extern const char kMakerTrialFailed[];        // %s = what differs
extern const char kMakerUndoFailed[];         // %s = why
extern const char kMakerUndoTrialFailed[];    // %s = what differs
extern const char kMakerNoThread[];
extern const char kMakerBusy[];  // a second make while one runs

// The pieces of the tool's reasons in the window's words (maker_reasons.cpp).
extern const char kMakerSystemError[];    // before the error's number
extern const char kMakerInternalError[];  // before the tool's own words
extern const char kMakerUntranslated[];   // before a reason the window does not know
