#include "tools/updpkg/extended_survey.h"

#include <climits>
#include <memory>

namespace {

// Runs a rebuild record's ops to their end, counting what they make.
void RunOps(const ExtendedRecord& record, ExtendedCursor* cursor, ExtendedRow* row) {
  if (!StartExtendedRuns(record, cursor)) {
    row->problem = cursor->problem;
    return;
  }
  ExtendedRun run;
  while (NextExtendedRun(cursor, &run)) {
    switch (run.kind) {
      case ExtendedRunKind::Copy:
        row->copiedBytes += run.length;
        break;
      case ExtendedRunKind::Add:
        row->addedBytes += run.length;
        break;
      case ExtendedRunKind::Literal:
        row->literalBytes += run.length;
        break;
    }
    row->ops += 1;
  }
  EndExtendedRuns(cursor);
  row->problem = cursor->problem;
}

std::string Line(const char* what, std::int64_t index, std::int64_t offset,
                 ExtendedProblem problem) {
  return std::string(what) + (index >= 0 ? " " + std::to_string(index) : "") + " at offset " +
         std::to_string(offset) + ": " + DescribeExtendedProblem(problem);
}

}  // namespace

ExtendedSurvey SurveyExtended(bool present, const std::string& place,
                              const std::vector<std::uint8_t>& bytes) {
  ExtendedSurvey survey;
  survey.present = present;
  survey.place = place;
  survey.size = static_cast<std::int64_t>(bytes.size());
  if (!present) {
    return survey;
  }
  if (bytes.size() > INT32_MAX) {
    // Sizes are signed 32-bit: the restorer reads no such package.
    survey.scanProblem = ExtendedProblem::Truncated;
    return survey;
  }
  const auto size = static_cast<std::int32_t>(bytes.size());
  ExtendedTable table;
  survey.scanProblem = ScanExtendedPackage(bytes.data(), size, &table);
  if (size >= kExtendedHeaderSize && survey.scanProblem != ExtendedProblem::WrongMagic &&
      survey.scanProblem != ExtendedProblem::UnknownVersion &&
      survey.scanProblem != ExtendedProblem::BadCount) {
    survey.count = ReadInt32LE(bytes.data() + 8);
  }
  // The cursor holds three inflaters and their buffers: on the heap, one for all records.
  const auto cursor = std::make_unique<ExtendedCursor>();
  std::int64_t end = kExtendedHeaderSize;
  // The first malformed record of the block being read, or -1.
  std::int32_t blockOffset = -1;
  std::int32_t blockFailed = -1;
  for (std::size_t i = 0; i < table.offsets.size(); ++i) {
    ExtendedRecord record;
    ReadExtendedEntry(bytes.data(), size, table, static_cast<std::int32_t>(i), &record);
    ExtendedRow row{};
    row.index = static_cast<std::int32_t>(i);
    row.offset = table.offsets[i];
    row.kind = record.kind;
    row.header = record.header;
    row.streamLengths[0] = record.controlLength;
    row.streamLengths[1] = record.addLength;
    row.streamLengths[2] = record.literalLength;
    row.coder = record.coder;
    row.inBlock = record.inBlock;
    row.problem = ExtendedProblem::None;
    row.failedBefore = -1;
    if (record.kind == ExtendedKind::Rebuild) {
      if (record.blockOffset != blockOffset) {
        blockOffset = record.blockOffset;
        blockFailed = -1;
      }
      if (blockFailed >= 0) {
        // The restorer would run that record's ops first, and fail there.
        row.problem = ExtendedProblem::DamagedStream;
        row.failedBefore = blockFailed;
      } else {
        RunOps(record, cursor.get(), &row);
        blockFailed = row.problem != ExtendedProblem::None ? row.index : -1;
      }
    }
    survey.rows.push_back(row);
    end = (record.literal + record.literalLength) - bytes.data();
  }
  if (survey.scanProblem != ExtendedProblem::None) {
    const bool head = survey.scanProblem == ExtendedProblem::WrongMagic ||
                      survey.scanProblem == ExtendedProblem::UnknownVersion ||
                      survey.scanProblem == ExtendedProblem::BadCount || size < kExtendedHeaderSize;
    survey.scanRecord = head ? -1 : static_cast<std::int32_t>(survey.rows.size());
    survey.scanOffset = head ? 0 : end;
  }
  return survey;
}

bool ExtendedWellFormed(const ExtendedSurvey& survey) {
  return ExtendedProblemCount(survey) == 0;
}

std::int32_t ExtendedProblemCount(const ExtendedSurvey& survey) {
  std::int32_t count = survey.scanProblem != ExtendedProblem::None ? 1 : 0;
  for (const ExtendedRow& row : survey.rows) {
    count += row.problem != ExtendedProblem::None && row.failedBefore < 0 ? 1 : 0;
  }
  return count;
}

std::vector<std::string> ExtendedProblemLines(const ExtendedSurvey& survey) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < survey.rows.size(); ++i) {
    const ExtendedRow& row = survey.rows[i];
    if (row.problem == ExtendedProblem::None) {
      continue;
    }
    if (row.failedBefore < 0) {
      lines.push_back(Line("extended record", row.index, row.offset, row.problem));
      continue;
    }
    // The rest of a block after its malformed record, in one line.
    std::int32_t last = row.index;
    while (i + 1 < survey.rows.size() && (survey.rows[i + 1].failedBefore == row.failedBefore ||
                                          (survey.rows[i + 1].problem == ExtendedProblem::None &&
                                           survey.rows[i + 1].kind != ExtendedKind::Rebuild))) {
      ++i;
      if (survey.rows[i].failedBefore == row.failedBefore) {
        last = survey.rows[i].index;
      }
    }
    const std::string before = " before " +
                               std::string(last == row.index ? "it in its" : "them in their") +
                               " block is malformed";
    lines.push_back((last == row.index ? "extended record " + std::to_string(row.index) +
                                             " at offset " + std::to_string(row.offset)
                                       : "extended records " + std::to_string(row.index) + " to " +
                                             std::to_string(last) + " from offset " +
                                             std::to_string(row.offset)) +
                    ": not readable, record " + std::to_string(row.failedBefore) + before);
  }
  if (survey.scanProblem == ExtendedProblem::None) {
    return lines;
  }
  if (survey.scanRecord < 0) {
    lines.push_back(Line("extended package head", -1, 0, survey.scanProblem));
  } else if (survey.scanProblem == ExtendedProblem::TrailingBytes) {
    lines.push_back(
        Line("extended package, after its last record", -1, survey.scanOffset, survey.scanProblem));
  } else {
    lines.push_back(
        Line("extended record", survey.scanRecord, survey.scanOffset, survey.scanProblem));
  }
  return lines;
}

const char* ExtendedKindName(ExtendedKind kind) {
  switch (kind) {
    case ExtendedKind::Rebuild:
      return "rebuild";
    case ExtendedKind::MakeFolder:
      return "folder";
    case ExtendedKind::RetireFile:
      return "retire";
    case ExtendedKind::RemoveFolder:
      return "drop";
  }
  return "?";
}
