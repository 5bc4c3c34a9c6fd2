/*
 * Loads a checksum table, either the file beside a package or the one a patcher carries, binds it
 * to the package bytes and the optional extended package through LoadChecksumTable, and prints
 * what list, list --json, check and verify report about it. FindPackageSums and CarriedPackageSums
 * fill a PackageSums whose present, bound and problem fields steer every printer. An absent table
 * is reported and still succeeds, an unbound one prints its problem and returns false, and a bound
 * one prints its rows. SourceCrcOf and TargetCrcOf pick a row from the fixed or the extended
 * arrays by a SumRowIndex.
 */
#include "tools/updpkg/checksum_report.h"

#include <climits>
#include <cstdio>
#include <memory>

#include "tools/builder/build_checksums.h"
#include "tools/builder/tool_files.h"
#include "tools/updpkg/commands.h"

namespace {

// Far above any table (version 2 with 100 and 65536 rows: 32 + 8 * 65636 + 4 bytes); a
// larger file is refused unread.
constexpr std::int64_t kTableFileLimit = 1 << 20;

// Always eight lowercase hex digits, zero padded, so 0x1a2b gives "00001a2b"; the ninth byte of
// the buffer holds the terminator.
std::string CrcText(std::uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
  return text;
}

// A JSON string of bytes: those above 0x7F as \u0080 to \u00ff, as list --json gives
// names.
std::string JsonText(const std::string& text) {
  std::string result = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      result += '\\';
      result += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      result += escaped;
    } else {
      result += c;
    }
  }
  return result + "\"";
}

}  // namespace

bool SumsBindPackages(const std::vector<std::uint8_t>& bytes,
                      const std::vector<std::uint8_t>& package,
                      const std::vector<std::uint8_t>* extended, ChecksumTable* table,
                      std::string* reason) {
  // A package or a table of 2 GiB or more cannot be one the restorer reads.
  if (bytes.size() > INT32_MAX || package.size() > INT32_MAX ||
      (extended != nullptr && extended->size() > INT32_MAX)) {
    *reason = DescribeTableProblem(TableProblem::TrailingBytes);
    return false;
  }
  // A null `extended` is passed as null data with size 0.
  const TableProblem problem = LoadChecksumTable(
      bytes.data(), static_cast<std::int32_t>(bytes.size()), package.data(),
      static_cast<std::int32_t>(package.size()), extended != nullptr ? extended->data() : nullptr,
      extended != nullptr ? static_cast<std::int32_t>(extended->size()) : 0, table);
  if (problem != TableProblem::None) {
    *reason = DescribeTableProblem(problem);
    return false;
  }
  return true;
}

PackageSums FindPackageSums(const std::string& packagePath,
                            const std::vector<std::uint8_t>& package,
                            const std::vector<std::uint8_t>* extended) {
  // Starts as absent and unbound with an empty problem and table; when the stat fails it stays so,
  // and the missing file counts as no table rather than as a problem.
  PackageSums sums{ChecksumPathBeside(packagePath), false, false, {}, {}};
  FoundFile status;
  if (!StatHostFile(sums.path, &status)) {
    return sums;
  }
  sums.present = true;
  std::vector<std::uint8_t> bytes;
  // A file over kTableFileLimit or one that cannot be read leaves present true and bound false,
  // with ReadHostFileWhole's reason in problem, so the printers report it as not belonging to the
  // package.
  if (!ReadHostFileWhole(sums.path, kTableFileLimit, &bytes, &sums.problem)) {
    return sums;
  }
  sums.bound = SumsBindPackages(bytes, package, extended, &sums.table, &sums.problem);
  return sums;
}

PackageSums CarriedPackageSums(const std::string& patcherPath, bool present,
                               const std::vector<std::uint8_t>& table,
                               const std::vector<std::uint8_t>& package,
                               const std::vector<std::uint8_t>* extended) {
  // The path names the patcher and its resource, for messages only; carried is set so that
  // PrintChecksumList words an absence differently.
  PackageSums sums{patcherPath + " (resource RCSUM)", present, false, {}, {}, true};
  // When not present, the && skips binding, so bound stays false and problem stays empty; the
  // printers test present before bound.
  sums.bound = present && SumsBindPackages(table, package, extended, &sums.table, &sums.problem);
  return sums;
}

std::uint32_t SourceCrcOf(const ChecksumTable& table, SumRowIndex index) {
  // No bounds check: row must be below extendedCount for an extended index and below count
  // otherwise.
  return index.extended ? table.extendedSourceCrc[static_cast<std::size_t>(index.row)]
                        : table.sourceCrc[index.row];
}

std::uint32_t TargetCrcOf(const ChecksumTable& table, SumRowIndex index) {
  return index.extended ? table.extendedTargetCrc[static_cast<std::size_t>(index.row)]
                        : table.targetCrc[index.row];
}

bool PrintChecksumList(const PackageSums& sums) {
  if (!sums.present) {
    // A carried table has no file beside the package, so its path cannot name what is missing.
    if (sums.carried) {
      std::printf("checksums: none (the patcher carries no table)\n");
    } else {
      std::printf("checksums: none (no %s beside the package)\n", sums.path.c_str());
    }
    return true;
  }
  if (!sums.bound) {
    std::printf("checksums: %s does not belong to this package: %s\n", sums.path.c_str(),
                sums.problem.c_str());
    return false;
  }
  const ChecksumTable& table = sums.table;
  // Only a version 2 table has an extended package CRC to show.
  if (table.version == kChecksumVersionExtended) {
    std::printf("checksums: %s, version 2, CRC-32 of the package %s, of the extended package %s\n",
                sums.path.c_str(), CrcText(table.packageCrc).c_str(),
                CrcText(table.extendedCrc).c_str());
  } else {
    std::printf("checksums: %s, CRC-32 of the package %s\n", sums.path.c_str(),
                CrcText(table.packageCrc).c_str());
  }
  std::printf("%4s  %-8s  %s\n", "#", "source", "target");
  // Rows are numbered from 0, as in the JSON records arrays.
  for (std::int32_t r = 0; r < table.count; ++r) {
    // A record without a source has 00000000 as its source's, which nothing reads.
    std::printf("%4d  %-8s  %-8s\n", static_cast<int>(r), CrcText(table.sourceCrc[r]).c_str(),
                CrcText(table.targetCrc[r]).c_str());
  }
  if (table.version == kChecksumVersionExtended) {
    std::printf("extended records:\n");
    for (std::int32_t r = 0; r < table.extendedCount; ++r) {
      const SumRowIndex index{true, r};
      std::printf("%4d  %-8s  %-8s\n", static_cast<int>(r),
                  CrcText(SourceCrcOf(table, index)).c_str(),
                  CrcText(TargetCrcOf(table, index)).c_str());
    }
  }
  return true;
}

namespace {

void PrintJsonRows(const ChecksumTable& table, bool extended, std::int32_t count) {
  for (std::int32_t r = 0; r < count; ++r) {
    const SumRowIndex index{extended, r};
    // The separator comes before every row but the first, so two rows print "{...}, {...}" and a
    // count of 0 prints nothing, leaving an empty array.
    std::printf("%s{\"source_crc32\": \"%s\", \"target_crc32\": \"%s\"}", r == 0 ? "" : ", ",
                CrcText(SourceCrcOf(table, index)).c_str(),
                CrcText(TargetCrcOf(table, index)).c_str());
  }
}

}  // namespace

void PrintChecksumJson(const PackageSums& sums) {
  if (!sums.present) {
    // Absence, whether of a file or of a patcher's resource, gives null as the whole value.
    std::printf("null");
    return;
  }
  if (!sums.bound) {
    std::printf("{\"file\": %s, \"bound\": false, \"problem\": %s}", JsonText(sums.path).c_str(),
                JsonText(sums.problem).c_str());
    return;
  }
  const ChecksumTable& table = sums.table;
  // The records array opened here stays open: for version 2 the next printf closes it and opens
  // extended_records, and the final "]}" closes whichever array is last, then the object.
  std::printf(
      "{\"file\": %s, \"bound\": true, \"version\": %d, \"package_crc32\": \"%s\", \"records\": [",
      JsonText(sums.path).c_str(), static_cast<int>(table.version),
      CrcText(table.packageCrc).c_str());
  PrintJsonRows(table, false, table.count);
  if (table.version == kChecksumVersionExtended) {
    std::printf("], \"extended_crc32\": \"%s\", \"extended_records\": [",
                CrcText(table.extendedCrc).c_str());
    PrintJsonRows(table, true, table.extendedCount);
  }
  std::printf("]}");
}

bool PrintChecksumCheck(const PackageSums& sums) {
  // A missing table is not a failure: upd still starts, only without the contents check.
  if (!sums.present) {
    std::printf("no checksum table (%s): upd cannot tell a source of another version\n",
                sums.path.c_str());
    return true;
  }
  if (!sums.bound) {
    std::printf("%s does not belong to this package: %s; upd refuses to start with it\n",
                sums.path.c_str(), sums.problem.c_str());
    return false;
  }
  if (sums.table.version == kChecksumVersionExtended) {
    std::printf("%s: checksum table (version 2) of this package and of its extended package, %s\n",
                sums.path.c_str(),
                RecordCountText(sums.table.count, sums.table.extendedCount).c_str());
  } else {
    std::printf("%s: checksum table of this package, %d %s\n", sums.path.c_str(),
                static_cast<int>(sums.table.count), RecordWord(sums.table.count));
  }
  return true;
}

bool PrintSourceContents(const PackageSums& sums, SumRowIndex index, const char* role,
                         const std::string& path, const char* name, std::int32_t size) {
  // Without a bound table only the size and time check applies, so the file passes on that alone.
  if (!sums.bound) {
    std::printf("%s %s passes\n", role, name);
    return true;
  }
  std::unique_ptr<std::uint8_t[]> bytes;
  std::string error;
  // Reads exactly `size` bytes, the size the caller has already found the file to have.
  if (!ReadHostFile(path, size, &bytes, &error)) {
    std::printf("%s %s has the expected size and time but cannot be read: %s\n", role, name,
                error.c_str());
    return false;
  }
  // CRC-32 seeded with 0 over the whole file, compared with the source CRC of the row `index`
  // picks in the fixed or extended arrays.
  if (Crc32(0, bytes.get(), size) != SourceCrcOf(sums.table, index)) {
    std::printf(
        "%s %s has the expected size and time but other contents: another version of the "
        "file, which upd refuses\n",
        role, name);
    return false;
  }
  std::printf("%s %s passes, its contents too\n", role, name);
  return true;
}
