#include "tools/updpkg/extended_output.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "package/checksum_table.h"

namespace {

// Whether the record rebuilds `target` from `source`, both in memory.
bool Rebuilds(const std::vector<std::uint8_t>& buffer, const ByteSource& source,
              const ByteSource& target) {
  ExtendedRecord record;
  if (ReadExtendedRecord(buffer.data(), static_cast<std::int32_t>(buffer.size()),
                         kExtendedHeaderSize, &record) != ExtendedProblem::None) {
    return false;
  }
  if (record.kind != ExtendedKind::Rebuild) {
    return true;
  }
  auto cursor = std::make_unique<ExtendedCursor>();
  if (!StartExtendedRuns(record, cursor.get())) {
    return false;
  }
  std::int64_t at = 0;
  bool same = true;
  ExtendedRun run;
  while (same && NextExtendedRun(cursor.get(), &run)) {
    const std::uint8_t* want = target.whole + at;
    const std::uint8_t* from = source.whole + run.at;
    if (run.kind == ExtendedRunKind::Copy) {
      same = std::memcmp(want, from, static_cast<std::size_t>(run.length)) == 0;
    } else if (run.kind == ExtendedRunKind::Add) {
      for (std::int32_t i = 0; i < run.length && same; ++i) {
        same = want[i] == static_cast<std::uint8_t>(from[i] + run.bytes[i]);
      }
    } else {
      same = std::memcmp(want, run.bytes, static_cast<std::size_t>(run.length)) == 0;
    }
    at += run.length;
  }
  const bool clean = cursor->problem == ExtendedProblem::None;
  EndExtendedRuns(cursor.get());
  return same && clean && at == target.size;
}

}  // namespace

bool BeginExtendedOutput(const std::string& path, ExtendedOutput* output, std::string* error) {
  if (!BeginOutput(path, &output->file, error)) {
    return false;
  }
  std::uint8_t head[kExtendedHeaderSize];
  WriteExtendedHead(0, head);
  if (!WriteOutput(&output->file, head, sizeof head, error)) {
    DiscardOutput(&output->file);
    return false;
  }
  output->begun = true;
  output->count = 0;
  output->version = kExtendedFirstVersion;
  output->size = kExtendedHeaderSize;
  output->recordsCrc = 0;
  return true;
}

void StartRecordBuffer(std::vector<std::uint8_t>* buffer) {
  buffer->assign(kExtendedHeaderSize, 0);
  // Checked as a package of the last version, which reads every kind of record.
  WriteExtendedHead(1, buffer->data(), kExtendedVersion);
}

bool AppendCheckedRecord(ExtendedOutput* output, std::vector<std::uint8_t>* buffer,
                         const ByteSource* source, const ByteSource* target, std::string* error) {
  const std::int64_t length = static_cast<std::int64_t>(buffer->size()) - kExtendedHeaderSize;
  if (output->count == kExtendedRecordLimit) {
    *error = "more than " + std::to_string(kExtendedRecordLimit) +
             " records would be needed in the extended package; split the update into "
             "several packages";
    return false;
  }
  if (output->size + length >= (std::int64_t{1} << 31)) {
    *error = "the extended package would reach 2 GiB, more than a package can hold";
    return false;
  }
  std::int32_t bad = 0;
  const ExtendedProblem problem =
      CheckExtendedPackage(buffer->data(), static_cast<std::int32_t>(buffer->size()), &bad);
  const bool inMemory = source != nullptr && target != nullptr && source->whole != nullptr &&
                        target->whole != nullptr;
  if (problem != ExtendedProblem::None || (inMemory && !Rebuilds(*buffer, *source, *target))) {
    *error = std::string("internal error: an extended record does not rebuild its file (") +
             (problem != ExtendedProblem::None ? DescribeExtendedProblem(problem) : "other bytes") +
             ")";
    return false;
  }
  const std::uint8_t* record = buffer->data() + kExtendedHeaderSize;
  if (!WriteOutput(&output->file, record, static_cast<std::size_t>(length), error)) {
    return false;
  }
  output->recordsCrc = Crc32(output->recordsCrc, record, length);
  output->size += length;
  output->count += 1;
  // The package takes the lowest version that has every kind of record it holds, in the
  // coder its streams are in.
  const std::int32_t version =
      ExtendedVersionOf(static_cast<ExtendedKind>(record[0]), static_cast<StreamCoder>(record[3]));
  output->version = version > output->version ? version : output->version;
  return true;
}

bool FinishExtendedOutput(ExtendedOutput* output, std::uint32_t* crc, std::string* error) {
  std::uint8_t head[kExtendedHeaderSize];
  WriteExtendedHead(output->count, head, output->version);
  if (std::fseek(output->file.stream, 0, SEEK_SET) != 0 ||
      !WriteOutput(&output->file, head, sizeof head, error)) {
    if (error->empty()) {
      *error = "cannot write " + output->file.temporaryPath + ": " + LastErrorText();
    }
    DiscardOutput(&output->file);
    return false;
  }
  *crc = Crc32Combine(Crc32(0, head, sizeof head), output->recordsCrc,
                      output->size - kExtendedHeaderSize);
  return CloseOutput(&output->file, error);
}
