// One record on its way, read once from the fixed or the extended package: what the
// package says, the paths it works on, what the checksum table expects of it, and what
// it has done so far, so that a failure takes back exactly that. The switch between the
// two packages is here and nowhere else.
#pragma once

#include <cstdint>
#include <string>

#include "package/extended_package.h"
#include "package/package_format.h"
#include "restore/record_checksums.h"
#include "restore/restore_state.h"

// A record of the fixed package, or of the extended package.
struct RecordRef {
  bool extended;
  std::int32_t row;
};

enum class RecordKind { Rebuild, MakeFolder, RetireFile, RemoveFolder };

struct RecordWork {
  RecordKind kind;
  RecordHeader header;
  // The fixed record's op stream; null for an extended record, whose ops are `record`'s.
  const std::uint8_t* ops;
  bool isExtended;
  ExtendedRecord record;
  // The extended package's row (the checksum table's rows of the extended records).
  std::int32_t row;
  bool hasSource;
  // The current source name: the record's, or the file accepted in the dialog.
  char sourceName[kSourceNameSize];
  bool sourceChosen;
  char target[kPathBufferSize];
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  // With a checksum table: what it expects of this record (null without one).
  RecordChecksums sums;
  RecordChecksums* expected;
  // The target is the very file the source is read from (its backup, spelt alike).
  bool targetIsBackup;
  bool sourceMoved;
  bool targetCreated;
};

// Reads the record at `ref` into `work` (which must stay where it is: its checksums point
// into it), and refuses a broken record, or names that would leave the product folder or
// that Windows cannot hold, with their boxes. Nothing on the disk has been looked at.
// `shownName` gets the name the user knows the record's file by (its target; the file a
// retire record retires), also for a record that fails where it can be had.
bool ReadRecordWork(RestoreRun* run, RecordRef ref, RecordWork* work, std::string* shownName);
// The same without a word to the user: a look at a later record, which tells its own
// problems in its turn.
bool PeekRecordWork(RestoreRun* run, RecordRef ref, RecordWork* work);

// Composes the record's paths from its settled source name. All of them are composed
// before the disk changes, so one that cannot be composed fails the record (told) with
// the folder as it was.
bool ComposeSettledPaths(RestoreRun* run, RecordWork* work);
// Settles the source (with the user's help where it is not as expected) and composes the
// record's paths. *cancelled tells a source the user did not give from a path that
// cannot be composed.
bool ComposePaths(RestoreRun* run, RecordWork* work, bool* cancelled = nullptr);

// With a checksum table, a record whose work is done already (a second run of the same
// patch): its target stands with the new size, time and bytes, and its source is gone or
// is that very file. A backup left beside it by a run killed before its delete goes too,
// once its bytes show it is the consumed source; nothing else on the disk is touched.
bool AlreadyRestored(const RestoreRun* run, const RecordWork& work);

// The progress line of a restored record.
void DrawRestoredLine(RestoreRun* run, const char* targetName);
