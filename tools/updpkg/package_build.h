// Building a package from an old and a new folder: which files need a record, in
// which order, and the records themselves, written under a temporary name and moved
// into place only when every record was made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/updpkg/delta_build.h"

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
};

struct BuildProgress {
  // Total bytes of new files to be read, once known; then bytes done so far.
  void (*onStart)(void* context, std::int64_t total);
  void (*onProgress)(void* context, std::int64_t done);
  void* context;
};

struct BuiltRecord {
  std::string target;
  std::string source;  // empty: no source
  std::int64_t newSize;
  OpStreamStats stats;
  bool timeOnly;            // the same bytes under the same name: the record only sets the new time
  std::uint32_t sourceCrc;  // of the source's bytes; 0 without a source
  std::uint32_t targetCrc;
};

struct BuildReport {
  bool ok;
  std::string error;                  // why nothing was written
  std::vector<std::string> warnings;  // worth telling, not worth refusing
  std::vector<BuiltRecord> records;
  std::int64_t packageSize;
  std::int64_t newBytes;  // bytes of new files read and compared
  std::uint32_t packageCrc;
};

BuildReport BuildPackage(const BuildOptions& options, const BuildProgress& progress);
