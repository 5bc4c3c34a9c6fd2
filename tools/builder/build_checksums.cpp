#include "tools/builder/build_checksums.h"

#include <climits>

std::string ChecksumPathBeside(const std::string& packagePath) {
  return packagePath + ".sum";
}

ChecksumTable ChecksumsOfBuild(const BuildReport& report) {
  ChecksumTable table{};
  table.count = static_cast<std::int32_t>(report.records.size());
  table.packageSize = static_cast<std::int32_t>(report.packageSize);
  table.packageCrc = report.packageCrc;
  for (std::int32_t r = 0; r < table.count; ++r) {
    table.sourceCrc[r] = report.records[r].sourceCrc;
    table.targetCrc[r] = report.records[r].targetCrc;
  }
  if (report.extended.empty()) {
    return table;
  }
  // The extended package's rows follow, bound to it: a folder's are 0 and 0, a retired
  // file's its bytes' CRC-32 and 0 (the report holds them so).
  table.version = kChecksumVersionExtended;
  table.extendedCount = static_cast<std::int32_t>(report.extended.size());
  table.extendedSize = static_cast<std::int32_t>(report.extendedSize);
  table.extendedCrc = report.extendedCrc;
  for (const BuiltRecord& record : report.extended) {
    table.extendedSourceCrc.push_back(record.sourceCrc);
    table.extendedTargetCrc.push_back(record.targetCrc);
  }
  return table;
}

std::vector<std::uint8_t> ChecksumTableBytes(const ChecksumTable& table) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(ChecksumTableByteCount(table)));
  WriteChecksumTable(table, bytes.data());
  return bytes;
}

bool ChecksumsBind(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& package,
                   ChecksumTable* table, std::string* reason) {
  // A package or a table of 2 GiB or more cannot be one the restorer reads.
  if (bytes.size() > INT32_MAX || package.size() > INT32_MAX) {
    *reason = DescribeTableProblem(TableProblem::TrailingBytes);
    return false;
  }
  const TableProblem problem =
      LoadChecksumTable(bytes.data(), static_cast<std::int32_t>(bytes.size()), package.data(),
                        static_cast<std::int32_t>(package.size()), table);
  if (problem != TableProblem::None) {
    *reason = DescribeTableProblem(problem);
    return false;
  }
  return true;
}
