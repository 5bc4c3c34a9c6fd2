#include "tools/updpkg/checksum_report.h"

#include <cstdio>
#include <memory>

#include "tools/updpkg/build_checksums.h"
#include "tools/updpkg/tool_files.h"

namespace {

// Far above any table (20 + 8 * 100 + 4 bytes); a larger file is refused unread.
constexpr std::int64_t kTableFileLimit = 1 << 20;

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

PackageSums FindPackageSums(const std::string& packagePath,
                            const std::vector<std::uint8_t>& package) {
  PackageSums sums{ChecksumPathBeside(packagePath), false, false, {}, {}};
  FoundFile status;
  if (!StatHostFile(sums.path, &status)) {
    return sums;
  }
  sums.present = true;
  std::vector<std::uint8_t> bytes;
  if (!ReadHostFileWhole(sums.path, kTableFileLimit, &bytes, &sums.problem)) {
    return sums;
  }
  sums.bound = ChecksumsBind(bytes, package, &sums.table, &sums.problem);
  return sums;
}

PackageSums CarriedPackageSums(const std::string& patcherPath, bool present,
                               const std::vector<std::uint8_t>& table,
                               const std::vector<std::uint8_t>& package) {
  PackageSums sums{patcherPath + " (resource RCSUM)", present, false, {}, {}, true};
  sums.bound = present && ChecksumsBind(table, package, &sums.table, &sums.problem);
  return sums;
}

bool PrintChecksumList(const PackageSums& sums) {
  if (!sums.present) {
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
  std::printf("checksums: %s, CRC-32 of the package %s\n", sums.path.c_str(),
              CrcText(sums.table.packageCrc).c_str());
  std::printf("%4s  %-8s  %s\n", "#", "source", "target");
  for (std::int32_t r = 0; r < sums.table.count; ++r) {
    // A record without a source has 00000000 as its source's, which nothing reads.
    std::printf("%4d  %-8s  %-8s\n", static_cast<int>(r), CrcText(sums.table.sourceCrc[r]).c_str(),
                CrcText(sums.table.targetCrc[r]).c_str());
  }
  return true;
}

void PrintChecksumJson(const PackageSums& sums) {
  if (!sums.present) {
    std::printf("null");
    return;
  }
  if (!sums.bound) {
    std::printf("{\"file\": %s, \"bound\": false, \"problem\": %s}", JsonText(sums.path).c_str(),
                JsonText(sums.problem).c_str());
    return;
  }
  std::printf("{\"file\": %s, \"bound\": true, \"package_crc32\": \"%s\", \"records\": [",
              JsonText(sums.path).c_str(), CrcText(sums.table.packageCrc).c_str());
  for (std::int32_t r = 0; r < sums.table.count; ++r) {
    std::printf("%s{\"source_crc32\": \"%s\", \"target_crc32\": \"%s\"}", r == 0 ? "" : ", ",
                CrcText(sums.table.sourceCrc[r]).c_str(), CrcText(sums.table.targetCrc[r]).c_str());
  }
  std::printf("]}");
}

bool PrintChecksumCheck(const PackageSums& sums) {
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
  std::printf("%s: checksum table of this package, %d records\n", sums.path.c_str(),
              static_cast<int>(sums.table.count));
  return true;
}

bool PrintSourceContents(const PackageSums& sums, std::int32_t row, const std::string& path,
                         const char* name, std::int32_t size) {
  if (!sums.bound) {
    std::printf("source %s passes\n", name);
    return true;
  }
  std::unique_ptr<std::uint8_t[]> bytes;
  std::string error;
  if (!ReadHostFile(path, size, &bytes, &error)) {
    std::printf("source %s has the expected size and time but cannot be read: %s\n", name,
                error.c_str());
    return false;
  }
  if (Crc32(0, bytes.get(), size) != sums.table.sourceCrc[row]) {
    std::printf(
        "source %s has the expected size and time but other contents: another version of the "
        "file, which upd refuses\n",
        name);
    return false;
  }
  std::printf("source %s passes, its contents too\n", name);
  return true;
}
