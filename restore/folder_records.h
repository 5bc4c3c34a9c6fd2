// The extended records that rebuild no file: a folder a release adds, and a file it drops.
// Neither draws a progress line.
#pragma once

#include <cstdint>

#include "package/extended_package.h"
#include "restore/record_work.h"
#include "restore/restore_state.h"

// Makes the record's folder, and the folders of its name before it. A folder already
// there counts as made; a file standing at the name (or any folder that cannot be made)
// fails the record with "フォルダが作成できません。" and the path. 0 made, 1 failed.
int MakeFolderRecord(RestoreRun* run, const ExtendedRecord& record);

// Retires the record's file (its source name, size and time; with the checksum table
// also its bytes, the table's row `row` of the extended records). A file already gone
// counts as retired (a second run). One that matches goes to its "$" backup name, which
// is deleted as the record ends, so that a run killed between the two leaves it there.
// One that does not match is left alone and the record fails with the box a source of
// the wrong size or version gets. 0 retired, 1 failed.
int RetireFileRecord(RestoreRun* run, std::int32_t row, const ExtendedRecord& record);

// Removes the record's folder, which the release drops: once the files the release retires
// from it are gone, nothing should be in it. A folder already gone counts as removed; one
// that holds anything else (the user's own files) stays, and the user is told so. Not a
// failure either way: 0.
int RemoveFolderRecord(RestoreRun* run, const ExtendedRecord& record);
// The folder's path, its name checked as a folder record's (told when it cannot be used).
bool FolderRecordPath(RestoreRun* run, const ExtendedRecord& record, char* path);

// The first pass of a run that changes all or nothing: the checks of the two records,
// with their boxes, and nothing changed. 0 when the record can go (*gone: the file to
// retire is gone already), 1 when it cannot. In the second pass the two records above
// write each step into the run's journal first, and a retired file stays under its
// backup name until the run ends.
int CheckFolderRecord(RestoreRun* run, const ExtendedRecord& record);

// A record read as any record that makes or removes a folder or retires a file: the one
// of the three it is. 0 done, 1 failed.
int RestoreFolderOrRetire(RestoreRun* run, const RecordWork& work);
int CheckRetireRecord(RestoreRun* run, std::int32_t row, const ExtendedRecord& record, bool* gone);
