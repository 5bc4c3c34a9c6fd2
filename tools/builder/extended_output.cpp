/*
 * Writes the extended package file record by record. Each record is built behind a header's worth
 * of head room, checked as a one-record package and, when both files are in memory, replayed
 * against them before it is kept. With a joiner, LZMA2 rebuild records wait with their decoded
 * streams and are flushed as one joined block when that block is smaller than the records written
 * apart. A placeholder head goes first and the real one, with the record count and the highest
 * version, replaces it at the end. The file's CRC is kept as records are written, so the file
 * never has to be read back.
 */
#include "tools/builder/extended_output.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "package/checksum_table.h"

namespace {

// Whether the record rebuilds `target` from `source`, both in memory.
bool Rebuilds(const std::vector<std::uint8_t>& buffer, const ByteSource& source,
              const ByteSource& target) {
  // Parses the record after the head room that StartRecordBuffer left. Kinds other than Rebuild
  // hold no runs to replay, so they pass.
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
  // Runs are replayed in target order, each covering the next run.length target bytes. Copy and
  // Add read the source at run.at, and Add sums bytes modulo 256 through the uint8_t cast.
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
  // A cursor that stopped on a problem fails the check even if every run matched. The total must
  // also reach the target size, so a record that rebuilds too few bytes does not pass.
  const bool clean = cursor->problem == ExtendedProblem::None;
  EndExtendedRuns(cursor.get());
  return same && clean && at == target.size;
}

// Appends `length` bytes of whole records to the file, each raising the version to its own.
bool WriteRecords(ExtendedOutput* output, const std::uint8_t* records, std::int64_t length,
                  std::string* error) {
  // The package's size, head included, is kept below 2^31 bytes, so a write that would reach it is
  // refused before any byte goes out.
  if (output->size + length >= (std::int64_t{1} << 31)) {
    *error = "the extended package would reach 2 GiB, more than a package can hold";
    return false;
  }
  if (!WriteOutput(&output->file, records, static_cast<std::size_t>(length), error)) {
    return false;
  }
  // The running CRC covers only the records; FinishExtendedOutput combines it with the head's.
  output->recordsCrc = Crc32(output->recordsCrc, records, length);
  output->size += length;
  // The package takes the lowest version that has every kind of record it holds, in the
  // coder its streams are in.
  for (std::int64_t at = 0; at < length;) {
    const std::uint8_t* record = records + at;
    // Byte 3 holds the coder with the in-block flag beside it, and both take part in choosing the
    // version.
    const auto coder = static_cast<StreamCoder>(record[3] & ~kExtendedInBlock);
    const std::int32_t version = ExtendedVersionOf(static_cast<ExtendedKind>(record[0]), coder,
                                                   (record[3] & kExtendedInBlock) != 0);
    output->version = version > output->version ? version : output->version;
    // A record's length is its head plus the one-byte lengths at 1 and 2 and the 32-bit lengths at
    // 20, 24 and 28; adding it steps to the next record in the run.
    at += kExtendedRecordHeadSize + record[1] + record[2] + std::int64_t{ReadInt32LE(record + 20)} +
          ReadInt32LE(record + 24) + ReadInt32LE(record + 28);
  }
  return true;
}

// Whether the record in `buffer` (after its head room) may join a block: an LZMA2 rebuild
// whose streams make at most kBlockRecordLimit bytes, which `streams` then holds decoded.
bool JoinableRecord(const std::vector<std::uint8_t>& buffer, std::vector<std::uint8_t> streams[3]) {
  ExtendedRecord record;
  return ReadExtendedRecord(buffer.data(), static_cast<std::int32_t>(buffer.size()),
                            kExtendedHeaderSize, &record) == ExtendedProblem::None &&
         record.kind == ExtendedKind::Rebuild && record.coder == StreamCoder::Lzma2 &&
         DecodeExtendedStreams(record, kBlockRecordLimit, streams);
}

std::int64_t StreamBytes(const std::vector<std::uint8_t> streams[3]) {
  return static_cast<std::int64_t>(streams[0].size() + streams[1].size() + streams[2].size());
}

}  // namespace

bool BeginExtendedOutput(const std::string& path, ExtendedOutput* output, std::string* error) {
  if (!BeginOutput(path, &output->file, error)) {
    return false;
  }
  // A placeholder with no records; FinishExtendedOutput seeks back and writes the real count and
  // version over it.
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
  output->waiting.clear();
  for (std::vector<std::uint8_t>& stream : output->waitingStreams) {
    stream.clear();
  }
  output->waitingRebuilds = 0;
  output->blocks = 0;
  output->joinedRecords = 0;
  output->blockSaving = 0;
  return true;
}

// The head room makes the buffer a one-record package that CheckExtendedPackage and
// ReadExtendedRecord can read as it stands.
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
  // Counted here even when the record only waits in a block, so the limit above applies to records
  // taken, and a later flush does not count them again.
  output->count += 1;
  if (output->joiner == nullptr) {
    return WriteRecords(output, record, length, error);
  }
  std::vector<std::uint8_t> streams[3];
  const bool joinable = JoinableRecord(*buffer, streams);
  if (!joinable && record[0] == static_cast<std::uint8_t>(ExtendedKind::Rebuild)) {
    // A record too large for a block ends the one being gathered and goes alone.
    return FlushExtendedBlock(output, error) && WriteRecords(output, record, length, error);
  }
  // A record that is not a rebuild joins the waiting list while one is being gathered, so the
  // records keep their order. It adds no streams and does not count as a rebuild.
  if (!joinable && output->waiting.empty()) {
    return WriteRecords(output, record, length, error);
  }
  // When these streams would push a waiting block past kBlockLimit, that block is flushed first,
  // and this record starts the next one.
  if (joinable && StreamBytes(output->waitingStreams) + StreamBytes(streams) > kBlockLimit &&
      !FlushExtendedBlock(output, error)) {
    return false;
  }
  output->waiting.emplace_back(record, record + length);
  for (int k = 0; k < 3; ++k) {
    output->waitingStreams[k].insert(output->waitingStreams[k].end(), streams[k].begin(),
                                     streams[k].end());
  }
  output->waitingRebuilds += joinable ? 1 : 0;
  return true;
}

bool FlushExtendedBlock(ExtendedOutput* output, std::string* error) {
  std::vector<std::uint8_t> separate;
  for (const std::vector<std::uint8_t>& record : output->waiting) {
    separate.insert(separate.end(), record.begin(), record.end());
  }
  std::vector<std::uint8_t> joined;
  // A block with fewer than two rebuilds has nothing to share, so its records are written apart.
  const bool join = output->waitingRebuilds >= 2;
  if (join) {
    // The joined block is built behind its own head, counting every waiting record, so it can be
    // checked as a package before it is written.
    joined.assign(kExtendedHeaderSize, 0);
    WriteExtendedHead(static_cast<std::int32_t>(output->waiting.size()), joined.data(),
                      kExtendedVersion);
    if (!JoinExtendedBlock(output->waiting, output->waitingStreams, output->joiner, &joined)) {
      *error = output->joiner->failure == LZMA_MEM_ERROR
                   ? "cannot compress a block of the extended package: out of memory"
                   : "internal error: a block of the extended package cannot be joined";
      return false;
    }
    std::int32_t bad = 0;
    const ExtendedProblem problem =
        CheckExtendedPackage(joined.data(), static_cast<std::int32_t>(joined.size()), &bad);
    if (problem != ExtendedProblem::None) {
      *error = std::string(
                   "internal error: a block of the extended package does not read "
                   "back (") +
               DescribeExtendedProblem(problem) + ")";
      return false;
    }
  }
  // The joined form is used only when its records, without the head, take fewer bytes than the
  // records apart. blockSaving adds that difference: for example, 5000 separate bytes against 4000
  // joined bytes after the head save 1000.
  const bool smaller = join && joined.size() - kExtendedHeaderSize < separate.size();
  if (smaller) {
    output->blocks += 1;
    output->joinedRecords += output->waitingRebuilds;
    output->blockSaving += static_cast<std::int64_t>(separate.size() + kExtendedHeaderSize) -
                           static_cast<std::int64_t>(joined.size());
  }
  // The waiting state is cleared before the write, whichever form is written.
  output->waiting.clear();
  for (std::vector<std::uint8_t>& stream : output->waitingStreams) {
    stream.clear();
  }
  output->waitingRebuilds = 0;
  if (smaller) {
    return WriteRecords(output, joined.data() + kExtendedHeaderSize,
                        static_cast<std::int64_t>(joined.size()) - kExtendedHeaderSize, error);
  }
  // With nothing waiting, the flush writes nothing and succeeds.
  return separate.empty() ||
         WriteRecords(output, separate.data(), static_cast<std::int64_t>(separate.size()), error);
}

bool FinishExtendedOutput(ExtendedOutput* output, std::uint32_t* crc, std::string* error) {
  std::uint8_t head[kExtendedHeaderSize];
  // The head now holds the count and the highest version taken from every record. Its CRC is
  // combined with the running records CRC over the records' length, which gives the whole file's
  // CRC without reading it back.
  WriteExtendedHead(output->count, head, output->version);
  if (std::fseek(output->file.stream, 0, SEEK_SET) != 0 ||
      !WriteOutput(&output->file, head, sizeof head, error)) {
    // WriteOutput may already have set the error; only a failed seek leaves it empty here.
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
