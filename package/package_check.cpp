#include "package/package_check.h"

#include "package/apply_delta.h"
#include "package/package_format.h"

RecordCheck CheckRecord(const std::uint8_t* package, std::int32_t size, std::int32_t offset) {
  RecordHeader header;
  if (!ReadRecordHeader(package, size, offset, &header)) {
    return {RecordProblem::HeaderPastEnd, offset};
  }
  if (header.opStreamLength < 0) {
    return {RecordProblem::NegativeOpStreamLength,
            static_cast<std::int64_t>(offset) + kOpStreamLengthOffset};
  }
  const std::int64_t end =
      static_cast<std::int64_t>(offset) + kRecordHeaderSize + header.opStreamLength;
  if (end > size) {
    return {RecordProblem::OpStreamPastEnd,
            static_cast<std::int64_t>(offset) + kOpStreamLengthOffset};
  }
  if (!header.targetNameTerminated) {
    return {RecordProblem::TargetNameUnterminated,
            static_cast<std::int64_t>(offset) + kTargetNameOffset};
  }
  if (!header.sourceNameTerminated) {
    return {RecordProblem::SourceNameUnterminated,
            static_cast<std::int64_t>(offset) + kSourceNameOffset};
  }
  if (header.targetName[0] == '\0') {
    return {RecordProblem::EmptyTargetName, static_cast<std::int64_t>(offset) + kTargetNameOffset};
  }
  if (header.newSize < 0) {
    return {RecordProblem::NegativeNewSize, static_cast<std::int64_t>(offset) + kNewSizeOffset};
  }
  if (HasSource(header) && header.sourceSize < 0) {
    return {RecordProblem::NegativeSourceSize,
            static_cast<std::int64_t>(offset) + kSourceSizeOffset};
  }
  const SourceImage source{nullptr, SourceImageCapacity(header)};
  const TargetImage target{nullptr, header.newSize};
  const DeltaResult delta =
      ApplyDelta(package + offset + kRecordHeaderSize, header.opStreamLength, source, target);
  if (delta.problem != RecordProblem::None) {
    return {delta.problem, static_cast<std::int64_t>(offset) + kRecordHeaderSize + delta.opOffset};
  }
  return {RecordProblem::None, offset};
}

std::int32_t CheckPackage(const std::uint8_t* package, std::int32_t size,
                          const PackageCheckVisitor& visitor, std::int32_t* recordCount) {
  std::int32_t malformed = 0;
  std::int32_t index = 0;
  std::int64_t offset = 0;
  while (size > 0 && offset < size) {
    const RecordCheck check = CheckRecord(package, size, static_cast<std::int32_t>(offset));
    if (visitor.onRecord != nullptr) {
      visitor.onRecord(visitor.context, index, offset, check);
    }
    index += 1;
    if (check.problem != RecordProblem::None) {
      malformed += 1;
    }
    // Past a record whose header or length is unusable, nothing can be told apart.
    if (check.problem == RecordProblem::HeaderPastEnd ||
        check.problem == RecordProblem::NegativeOpStreamLength ||
        check.problem == RecordProblem::OpStreamPastEnd) {
      break;
    }
    offset += kRecordHeaderSize +
              static_cast<std::int64_t>(ReadInt32LE(package + offset + kOpStreamLengthOffset));
  }
  if (recordCount != nullptr) {
    *recordCount = index;
  }
  return malformed;
}
