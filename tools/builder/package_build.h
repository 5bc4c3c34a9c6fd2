// Building a package from an old and a new folder: which files need a record, in
// which order, and the records themselves, written under a temporary name and moved
// into place only when every record was made. Each file gets the positional record of
// the fixed package, or, where it is smaller by a clear margin (data moved, a new file
// that compresses), a record of the extended package beside it; the extended package
// also makes the folders a release adds and retires the files it drops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/extended_package.h"
#include "package/names.h"
#include "tools/builder/build_file.h"
#include "tools/builder/delta_build.h"

// A record whose target name differs from its source's; the source is consumed.
struct NameMap {
  std::string oldName;  // '\' separated
  std::string newName;
};

// "OLD=NEW" with '/' or '\' as folder separators. False with a message when malformed.
bool ParseNameMap(const std::string& text, NameMap* map, std::string* error);

struct BuildOptions {
  std::string oldDir;
  std::string newDir;
  std::string output;
  int blockSize = 8;          // 8: the shipped package's block shape; 1: byte-granular
  std::vector<NameMap> maps;  // in the order given
  // A file whose bytes are the same but whose time changed gets a record that copies it in
  // place, so that the restored folder carries the new time; true leaves such files out.
  bool skipTimeOnly = false;
  bool sums = true;  // --no-sums turns it off
  // Where the checksum table goes, written and renamed in step with the package; empty:
  // no table.
  std::string sumsOutput;
  // --fixed-only: the fixed package alone, exactly as before there was an extended one
  // (more than 100 records refused, new folders and dropped files only reported).
  bool fixedOnly = false;
  // The coder of the extended package's streams: LZMA2, or zlib (--zlib) for restorers made
  // before it, which read no LZMA2.
  StreamCoder coder = StreamCoder::Lzma2;
  // Where the extended package goes, written and renamed in step with the package when it
  // has records; empty: PACKAGE.ext beside the package, where upd looks for it.
  std::string extendedOutput;
  // Files larger than this are read through windows instead of whole.
  std::int64_t wholeFileLimit = kWholeFileLimit;
};

struct BuildProgress {
  // Total bytes of new files to be read, once known; then bytes done so far.
  void (*onStart)(void* context, std::int64_t total);
  void (*onProgress)(void* context, std::int64_t done);
  void* context;
  // Asked between records: true stops the build as a refusal ("cancelled"), leaving no
  // output. A window's cancel button sets what it reads.
  bool (*cancelled)(void* context) = nullptr;
};

struct BuiltRecord {
  std::string target;  // empty for a record that retires a file
  std::string source;  // empty: no source; the file retired
  std::int64_t newSize;
  OpStreamStats stats;      // of the positional record, where one was made
  bool timeOnly;            // the same bytes under the same name: the record only sets the new time
  std::uint32_t sourceCrc;  // of the source's bytes; 0 without a source
  std::uint32_t targetCrc;  // 0 for a folder and a retired file
  bool extended = false;    // in the extended package
  ExtendedKind kind = ExtendedKind::Rebuild;
  std::int64_t size = 0;            // bytes of the record in its package
  std::int64_t positionalSize = 0;  // of the positional record, where one was made
  std::string reason;               // why it went where it went
  std::int64_t extendedCopied = 0;  // source bytes an extended record copies
};

// Why the build refuses a name.
enum class NameRefusal {
  NoPackageForm,      // no form in code page 932, in which a package names its files
  WindowsCannotHold,  // a device name, a forbidden character, a trailing dot or blank
  WindowsTwin,        // another name of its folder is the same to Windows
};

// A name the build refuses. A refused build goes on looking for more of them before it
// stops, so that the author can rename them all in one go, not one per build.
struct RefusedName {
  bool inNew;  // of the new version's folder, else of the old
  // The package name (code page 932, '\' separated); for NoPackageForm, the folder's own
  // spelling, relative to the folder, since there is no package name.
  std::string name;
  NameRefusal kind;
  WindowsNameProblem problem = WindowsNameProblem::None;  // WindowsCannotHold: which rule
  std::string rule;  // the rule it breaks, in English; empty where none is told
  std::string twin;  // WindowsTwin: the other name
};

struct BuildReport {
  bool ok;
  std::string error;                  // why nothing was written; the first refusal's
  std::vector<RefusedName> refused;   // every name refused, in the order found
  std::vector<std::string> warnings;  // worth telling, not worth refusing
  std::vector<BuiltRecord> records;   // of the fixed package, in its order
  std::int64_t packageSize;
  std::int64_t newBytes;  // bytes of new files read and compared
  std::uint32_t packageCrc;
  // The extended package, in its order; written only when it has records.
  std::vector<BuiltRecord> extended;
  std::int64_t extendedSize = 0;
  std::uint32_t extendedCrc = 0;
  // Small records joined into blocks (each record's size above is its own, before), and
  // the bytes the blocks saved.
  std::int32_t joinedRecords = 0;
  std::int32_t blocks = 0;
  std::int64_t blockSaving = 0;
};

BuildReport BuildPackage(const BuildOptions& options, const BuildProgress& progress);
