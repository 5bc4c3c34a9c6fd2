// The extended package's reader on arbitrary bytes, and its writer and reader together.
// The first byte chooses: low bit clear, the rest is an extended package; set, the rest
// chooses records and ops that the writer writes and the reader must give back.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "package/extended_package.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Streams that inflate beyond this are not compared with the reference (their bounds are
// still checked); the point is the bounds, not the bulk, and every execution must stay
// fast.
constexpr std::size_t kInflateCap = std::size_t{1} << 20;
// Targets and sources up to this are built in memory and compared byte by byte: three
// chunks (32768 bytes) of add or literal bytes, and below the size from which the
// sanitizer maps each block afresh.
constexpr std::int64_t kImageCap = std::int64_t{96} << 10;

// A copy on the heap of exactly `size` bytes, so that a read past its end is caught.
std::unique_ptr<std::uint8_t[]> Exact(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size == 0 ? 1 : size]);
  if (size != 0) {
    std::memcpy(copy.get(), data, size);
  }
  return copy;
}

// The cursor is large (three inflaters and their buffers): one for every execution, as
// the restorer keeps one for every record.
ExtendedCursor* TheCursor() {
  static ExtendedCursor cursor;
  return &cursor;
}

// The source every copy and add reads, the same bytes for every input: made once, so that
// a copy is one block move here as it is in the restorer.
const std::uint8_t* SourceImage() {
  static const Bytes image = [] {
    // The largest source, then room for add and literal bytes taken from past it.
    Bytes bytes(static_cast<std::size_t>(3 * kImageCap));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>((i * 131 + 7) % 251 + 1);
    }
    return bytes;
  }();
  return image.data();
}

// What an op appends to a target, from the source image.
void AppendCopy(std::int64_t at, std::int64_t length, Bytes* target) {
  const std::uint8_t* from = SourceImage() + at;
  target->insert(target->end(), from, from + length);
}

void AppendAdd(std::int64_t at, std::int64_t length, const std::uint8_t* add, Bytes* target) {
  const std::size_t old = target->size();
  target->resize(old + static_cast<std::size_t>(length));
  const std::uint8_t* from = SourceImage() + at;
  std::uint8_t* to = target->data() + old;
  for (std::int64_t k = 0; k < length; ++k) {
    to[k] = static_cast<std::uint8_t>(from[k] + add[k]);
  }
}

// ---- the reference: each stream inflated whole, the ops read from memory ----------------

// Unjudged: a record inside a block whose streams are damaged somewhere. A reader finds
// the damage where its decoder meets it, at the latest with the block's last record,
// which must then be refused; the records before may or may not be.
enum class Whole { Ok, Bad, TooLarge, Unjudged };

// A zlib stream inflated in one go: it must end, and end exactly where its bytes end.
Whole InflateWhole(const std::uint8_t* in, std::int32_t length, Bytes* out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    return Whole::Bad;
  }
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(length);
  Whole result = Whole::Bad;
  std::uint8_t buffer[16384];
  for (;;) {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    const int status = inflate(&stream, Z_NO_FLUSH);
    out->insert(out->end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    if (status == Z_STREAM_END) {
      result = stream.avail_in == 0 ? Whole::Ok : Whole::Bad;
      break;
    }
    if (status != Z_OK) {
      break;
    }
    if (out->size() > kInflateCap) {
      result = Whole::TooLarge;
      break;
    }
  }
  inflateEnd(&stream);
  return result;
}

// An LZMA2 stream decoded in one go: empty, or its properties, chunks that end right at
// its last four bytes, and those the CRC-32 of what the chunks make; a dictionary past the
// restorer's limit is refused.
Whole DecodeLzma2Whole(const std::uint8_t* in, std::int32_t length, Bytes* out) {
  if (length == 0) {
    return Whole::Ok;
  }
  if (length < 5) {
    return Whole::Bad;
  }
  lzma_filter filter{LZMA_FILTER_LZMA2, nullptr};
  if (lzma_properties_decode(&filter, nullptr, in, 1) != LZMA_OK) {
    return Whole::Bad;
  }
  const std::uint32_t dictionary = static_cast<lzma_options_lzma*>(filter.options)->dict_size;
  lzma_filter chain[2] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  const bool started =
      dictionary <= kLzma2DictionaryLimit && lzma_raw_decoder(&stream, chain) == LZMA_OK;
  free(filter.options);
  if (!started) {
    lzma_end(&stream);
    return Whole::Bad;
  }
  stream.next_in = in + 1;
  stream.avail_in = static_cast<std::size_t>(length - 5);
  Whole result = Whole::Bad;
  std::uint8_t buffer[16384];
  for (;;) {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    const lzma_ret status = lzma_code(&stream, LZMA_FINISH);
    out->insert(out->end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    if (status == LZMA_STREAM_END) {
      const std::uint8_t* crc = in + length - 4;
      const std::uint32_t expected =
          static_cast<std::uint32_t>(crc[0]) | static_cast<std::uint32_t>(crc[1]) << 8 |
          static_cast<std::uint32_t>(crc[2]) << 16 | static_cast<std::uint32_t>(crc[3]) << 24;
      const std::uint32_t sum =
          static_cast<std::uint32_t>(crc32(0, out->data(), static_cast<uInt>(out->size())));
      result = stream.avail_in == 0 && sum == expected ? Whole::Ok : Whole::Bad;
      break;
    }
    if (status != LZMA_OK) {
      break;
    }
    if (out->size() > kInflateCap) {
      result = Whole::TooLarge;
      break;
    }
  }
  lzma_end(&stream);
  return result;
}

bool Leb128(const Bytes& bytes, std::size_t* at, std::uint64_t* value) {
  *value = 0;
  for (int shift = 0;; shift += 7) {
    if (*at >= bytes.size()) {
      return false;
    }
    const std::uint8_t byte = bytes[(*at)++];
    if (shift > 56 || (shift == 56 && byte > 0x7F)) {
      return false;
    }
    *value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      return true;
    }
  }
}

// The streams of the block being read, decoded whole, and how far its records took them.
struct ReferenceBlock {
  Whole state = Whole::Bad;
  bool damaged = false;  // a stream of the block does not decode whole
  Bytes streams[3];
  std::size_t at = 0;
  std::size_t add = 0;
  std::size_t literal = 0;
};

// What a rebuild record makes, straight from the format's rules; `target` is filled only
// when `build` (sizes within the cap). Bad for a record the format refuses. A record that
// starts a block decodes its streams into `block`; one inside a block goes on from where
// the record before it left them.
Whole ReferenceRebuild(const ExtendedRecord& record, bool build, ReferenceBlock* block,
                       Bytes* target) {
  if (!record.inBlock) {
    const std::uint8_t* bytes[3] = {record.control, record.add, record.literal};
    const std::int32_t lengths[3] = {record.controlLength, record.addLength, record.literalLength};
    block->state = Whole::Ok;
    block->at = 0;
    block->add = 0;
    block->literal = 0;
    for (int i = 0; i < 3 && block->state == Whole::Ok; ++i) {
      block->streams[i].clear();
      block->state = record.coder == StreamCoder::Lzma2
                         ? DecodeLzma2Whole(bytes[i], lengths[i], &block->streams[i])
                         : InflateWhole(bytes[i], lengths[i], &block->streams[i]);
    }
    block->damaged = block->state == Whole::Bad;
  }
  if (block->damaged) {
    return record.lastInBlock ? Whole::Bad : Whole::Unjudged;
  }
  if (block->state != Whole::Ok) {
    return block->state;
  }
  // A refusal spoils the rest of the block too.
  block->state = Whole::Bad;
  const Bytes* streams = block->streams;
  const std::int64_t newSize = record.header.newSize;
  const std::int64_t sourceSize = HasSource(record.header) ? record.header.sourceSize : 0;
  std::int64_t produced = 0;
  std::int64_t sourceEnd = 0;
  std::size_t& at = block->at;
  std::size_t& add = block->add;
  std::size_t& literal = block->literal;
  while (at < streams[0].size() && (record.lastInBlock || produced < newSize)) {
    std::uint64_t value;
    if (!Leb128(streams[0], &at, &value)) {
      return Whole::Bad;
    }
    const std::uint64_t op = value & 3;
    const std::uint64_t length = value >> 2;
    if (op == 3 || length == 0 || length > static_cast<std::uint64_t>(newSize - produced)) {
      return Whole::Bad;
    }
    const auto n = static_cast<std::int64_t>(length);
    std::int64_t from = 0;
    if (op != 2) {
      std::uint64_t zigzag;
      if (!Leb128(streams[0], &at, &zigzag)) {
        return Whole::Bad;
      }
      const std::int64_t delta =
          static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
      from = sourceEnd + delta;
      if (from < 0 || from > sourceSize || n > sourceSize - from) {
        return Whole::Bad;
      }
      sourceEnd = from + n;
    }
    if (op == 1 && static_cast<std::int64_t>(streams[1].size() - add) < n) {
      return Whole::Bad;
    }
    if (op == 2 && static_cast<std::int64_t>(streams[2].size() - literal) < n) {
      return Whole::Bad;
    }
    if (build) {
      if (op == 0) {
        AppendCopy(from, n, target);
      } else if (op == 1) {
        AppendAdd(from, n, streams[1].data() + add, target);
      } else {
        const std::uint8_t* given = streams[2].data() + literal;
        target->insert(target->end(), given, given + n);
      }
    }
    add += op == 1 ? static_cast<std::size_t>(n) : 0;
    literal += op == 2 ? static_cast<std::size_t>(n) : 0;
    produced += n;
  }
  // The block's last record ends its streams; one before it ends with its file.
  const bool whole =
      produced == newSize &&
      (!record.lastInBlock || (add == streams[1].size() && literal == streams[2].size()));
  if (whole) {
    block->state = Whole::Ok;
  }
  return whole ? Whole::Ok : Whole::Bad;
}

// ---- the reader's runs ---------------------------------------------------------

// Runs a rebuild record's ops through the cursor, checking each run; `target` is filled
// when `build`. Returns the problem the cursor ends with, or sets `broken`.
ExtendedProblem RunRecord(const ExtendedRecord& record, ExtendedCursor* cursor, bool build,
                          Bytes* target, std::string* broken) {
  if (!StartExtendedRuns(record, cursor)) {
    if (cursor->problem == ExtendedProblem::None) {
      *broken = "the runs did not start and no problem was given";
    }
    return cursor->problem;
  }
  const std::int64_t sourceSize = HasSource(record.header) ? record.header.sourceSize : 0;
  if (build) {
    target->reserve(static_cast<std::size_t>(record.header.newSize));
  }
  std::int64_t produced = 0;
  ExtendedRun run;
  while (NextExtendedRun(cursor, &run)) {
    if (run.length <= 0) {
      *broken = "a run of no bytes";
    }
    produced += run.length;
    if (produced > record.header.newSize) {
      *broken = "the runs made more than the new size";
    }
    if (run.kind != ExtendedRunKind::Copy &&
        (run.length > kExtendedChunk || run.bytes == nullptr)) {
      *broken = "an add or literal run larger than a chunk, or without bytes";
    }
    if (run.kind != ExtendedRunKind::Literal &&
        (run.at < 0 || run.at > sourceSize || run.length > sourceSize - run.at)) {
      *broken = "a copy or add run outside the source";
    }
    if (!broken->empty()) {
      break;
    }
    if (build) {
      if (run.kind == ExtendedRunKind::Copy) {
        AppendCopy(run.at, run.length, target);
      } else if (run.kind == ExtendedRunKind::Add) {
        AppendAdd(run.at, run.length, run.bytes, target);
      } else {
        target->insert(target->end(), run.bytes, run.bytes + run.length);
      }
    }
  }
  EndExtendedRuns(cursor);
  if (broken->empty() && cursor->problem == ExtendedProblem::None &&
      produced != record.header.newSize) {
    *broken = "the runs ended clean short of the new size";
  }
  return cursor->problem;
}

std::string CheckArbitrary(const std::uint8_t* data, std::size_t size) {
  if (size > INT32_MAX) {
    return "";
  }
  const auto package = Exact(data, size);
  const auto length = static_cast<std::int32_t>(size);
  ExtendedTable table;
  const ExtendedProblem scanned = ScanExtendedPackage(package.get(), length, &table);
  std::int32_t badRecord = 0;
  const ExtendedProblem checked = CheckExtendedPackage(package.get(), length, &badRecord);
  if (scanned != ExtendedProblem::None) {
    if (checked != scanned || badRecord != -1) {
      return "the check and the scan disagree on a package the scan refuses";
    }
    if (table.count != 0) {
      return "a refused scan gave a record count";
    }
  } else {
    if (length < kExtendedHeaderSize ||
        table.count != static_cast<std::int32_t>(ReadInt32LE(package.get() + 8)) ||
        table.count < 0 || table.count > kExtendedRecordLimit ||
        table.offsets.size() != static_cast<std::size_t>(table.count)) {
      return "a scan read a package whose head does not give its records";
    }
  }
  // Every record the scan listed (all of them, or those before the one it refused):
  // tiled from the head on, each read again, each rebuild's ops run to their end.
  ExtendedCursor* cursor = TheCursor();
  std::int64_t expectedOffset = kExtendedHeaderSize;
  std::int32_t firstBad = -1;
  ExtendedProblem firstProblem = ExtendedProblem::None;
  ReferenceBlock block;
  for (std::size_t i = 0; i < table.offsets.size(); ++i) {
    if (table.offsets[i] != expectedOffset) {
      return "the records do not follow each other";
    }
    ExtendedRecord record;
    if (ReadExtendedEntry(package.get(), length, table, static_cast<std::int32_t>(i), &record) !=
        ExtendedProblem::None) {
      return "a record the scan listed cannot be read again";
    }
    const std::uint8_t* end = record.literal + record.literalLength;
    if (record.control < package.get() + table.offsets[i] + kExtendedRecordHeadSize ||
        end > package.get() + length || record.controlLength < 0 || record.addLength < 0 ||
        record.literalLength < 0 || record.header.newSize < 0 || record.header.sourceSize < 0) {
      return "a record read with its streams outside the package or negative sizes";
    }
    const bool names =
        record.kind == ExtendedKind::RetireFile
            ? record.header.targetName[0] == '\0' && HasSource(record.header)
            : record.header.targetName[0] != '\0' &&
                  (record.kind == ExtendedKind::Rebuild || !HasSource(record.header));
    if (!names) {
      return "a record read whose names do not fit its kind";
    }
    expectedOffset = end - package.get();
    if (record.kind != ExtendedKind::Rebuild) {
      if (record.controlLength + record.addLength + record.literalLength != 0 ||
          record.header.newSize != 0) {
        return "a folder or retiring record read with data";
      }
      continue;
    }
    const std::int64_t sourceSize = HasSource(record.header) ? record.header.sourceSize : 0;
    const bool build = record.header.newSize <= kImageCap && sourceSize <= kImageCap;
    Bytes runs;
    std::string broken;
    const ExtendedProblem problem = RunRecord(record, cursor, build, &runs, &broken);
    if (!broken.empty()) {
      return broken;
    }
    if (problem != ExtendedProblem::None && firstBad < 0) {
      firstBad = static_cast<std::int32_t>(i);
      firstProblem = problem;
    }
    Bytes reference;
    const Whole whole = ReferenceRebuild(record, build, &block, &reference);
    if (whole == Whole::TooLarge || whole == Whole::Unjudged) {
      continue;
    }
    if ((whole == Whole::Ok) != (problem == ExtendedProblem::None)) {
      return whole == Whole::Ok ? "the reader refused a record the format allows: " +
                                      std::string(DescribeExtendedProblem(problem))
                                : "the reader took a record the format refuses";
    }
    if (whole == Whole::Ok && build && runs != reference) {
      return "the runs made other bytes than the format says";
    }
  }
  if (scanned == ExtendedProblem::None) {
    if (expectedOffset != length) {
      return "a scan read a package whose records do not end at its end";
    }
    if (checked != firstProblem || badRecord != firstBad) {
      return "the check does not name the first record whose ops fail";
    }
  }
  return "";
}

// ---- the round trip: ops chosen by the input, written, read back ----------------------

// The input, byte by byte; zeros once it is used up.
struct Chooser {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint32_t Byte() { return at < size ? data[at++] : 0; }
  std::uint32_t Number(int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value = value << 8 | Byte();
    }
    return value;
  }
};

// A name of 1 to 16 characters of a plain alphabet (never a NUL), or 0 when `length` is 0.
std::vector<std::uint8_t> ChooseName(Chooser* in, bool present) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789._\\";
  std::vector<std::uint8_t> name;
  const std::uint32_t length = present ? 1 + in->Byte() % 16 : 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    name.push_back(static_cast<std::uint8_t>(kAlphabet[in->Byte() % (sizeof kAlphabet - 1)]));
  }
  return name;
}

// Add or literal bytes: zeros (what an add of unchanged code gives), a pattern, or one byte
// repeated, so that the streams compress well and badly.
Bytes ChooseBytes(Chooser* in, std::int32_t length) {
  const std::uint32_t mode = in->Byte() % 3;
  const auto seed = static_cast<std::uint8_t>(in->Byte());
  if (mode == 1) {
    // Past the largest source, not at the positions the copies and adds read.
    const std::uint8_t* from = SourceImage() + kImageCap + seed * 131;
    return Bytes(from, from + length);
  }
  return Bytes(static_cast<std::size_t>(length), mode == 0 ? 0 : seed);
}

// Target bytes in all: enough for add and literal ops that cross a chunk (32768) twice,
// little enough that each execution stays fast.
constexpr std::int64_t kTargetBudget = kImageCap;

struct ChosenRecord {
  ExtendedRecordFields fields;
  std::vector<ExtendedOp> ops;
  std::vector<Bytes> data;  // the bytes of the add and literal ops
  Bytes target;
};

void ChooseRecord(Chooser* in, std::int64_t sourceSize, std::int64_t* budget,
                  ChosenRecord* record) {
  const std::uint32_t recordKind = in->Byte() % 4;
  ExtendedRecordFields& f = record->fields;
  f = {};
  f.kind = recordKind <= 1   ? ExtendedKind::Rebuild
           : recordKind == 2 ? ExtendedKind::MakeFolder
                             : ExtendedKind::RetireFile;
  const bool withSource = f.kind == ExtendedKind::RetireFile ||
                          (f.kind == ExtendedKind::Rebuild && (in->Byte() & 1) != 0);
  f.targetName = ChooseName(in, f.kind != ExtendedKind::RetireFile);
  f.sourceName = ChooseName(in, withSource);
  f.sourceSize = withSource ? static_cast<std::int32_t>(sourceSize) : 0;
  f.sourceTime = withSource ? static_cast<std::int32_t>(in->Number(4)) : 0;
  if (f.kind != ExtendedKind::Rebuild) {
    return;
  }
  f.newTime = static_cast<std::int32_t>(in->Number(4));
  const std::int64_t usable = withSource ? sourceSize : 0;
  const std::uint32_t count = in->Byte() % 24;
  record->data.reserve(count);
  record->target.reserve(static_cast<std::size_t>(*budget));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t choice = in->Byte();
    auto kind = static_cast<ExtendedRunKind>(choice % 3);
    if (usable == 0) {
      kind = ExtendedRunKind::Literal;
    }
    // Mostly short ops; a set high bit asks for one that crosses chunks.
    const std::int64_t wanted =
        (choice & 0x80) != 0 ? 1 + in->Number(3) % 80000 : 1 + in->Number(2) % 2000;
    ExtendedOp op{kind, 0, 0, nullptr};
    std::int64_t length = wanted;
    if (kind != ExtendedRunKind::Literal) {
      op.at = in->Number(3) % usable;
      length = std::min(length, usable - op.at);
    }
    length = std::min(length, *budget);
    if (length <= 0) {
      continue;
    }
    *budget -= length;
    if (kind != ExtendedRunKind::Copy) {
      record->data.push_back(ChooseBytes(in, static_cast<std::int32_t>(length)));
      op.bytes = record->data.back().data();
    }
    op.length = static_cast<std::int32_t>(length);
    record->ops.push_back(op);
    if (kind == ExtendedRunKind::Copy) {
      AppendCopy(op.at, length, &record->target);
    } else if (kind == ExtendedRunKind::Add) {
      AppendAdd(op.at, length, op.bytes, &record->target);
    } else {
      record->target.insert(record->target.end(), op.bytes, op.bytes + length);
    }
  }
  f.newSize = static_cast<std::int32_t>(record->target.size());
}

std::string CheckRoundTrip(const std::uint8_t* data, std::size_t size) {
  Chooser in{data, size};
  const std::uint32_t first = in.Byte();
  const int level = static_cast<int>(first % 10);
  const StreamCoder coder = (first / 10) % 2 != 0 ? StreamCoder::Lzma2 : StreamCoder::Zlib;
  // LZMA2 records joined into one block, as a build joins small ones.
  const bool joined = coder == StreamCoder::Lzma2 && (first / 20) % 2 != 0;
  const std::int64_t sourceSize = in.Number(3) % kImageCap;
  const std::uint32_t count = 1 + in.Byte() % 3;
  std::int64_t budget = kTargetBudget;
  std::vector<ChosenRecord> records(count);
  Bytes package(kExtendedHeaderSize);
  WriteExtendedHead(static_cast<std::int32_t>(count), package.data(),
                    ExtendedVersionOf(ExtendedKind::Rebuild, coder, joined));
  // One writer for every input, as a builder keeps one for its records: deflaters set up
  // afresh for each record were most of an input's time.
  static ExtendedWriter writer;
  std::vector<Bytes> separate;
  for (ChosenRecord& record : records) {
    ChooseRecord(&in, sourceSize, &budget, &record);
    StartExtendedWriter(&writer, level, coder);
    for (const ExtendedOp& op : record.ops) {
      WriteExtendedOp(&writer, op);
    }
    separate.emplace_back();
    FinishExtendedRecord(&writer, record.fields, joined ? &separate.back() : &package);
  }
  if (joined && !JoinExtendedBlock(separate, &writer, &package)) {
    return "records the writer wrote could not be joined into a block";
  }
  const auto exact = Exact(package.data(), package.size());
  const auto length = static_cast<std::int32_t>(package.size());
  ExtendedTable table;
  if (ScanExtendedPackage(exact.get(), length, &table) != ExtendedProblem::None ||
      table.count != static_cast<std::int32_t>(count)) {
    return "the reader refused a package the writer wrote";
  }
  std::int32_t bad = 0;
  const ExtendedProblem checked = CheckExtendedPackage(exact.get(), length, &bad);
  if (checked != ExtendedProblem::None) {
    return std::string("the check refused a package the writer wrote: ") +
           DescribeExtendedProblem(checked) + " in record " + std::to_string(bad);
  }
  ExtendedCursor* cursor = TheCursor();
  for (std::uint32_t i = 0; i < count; ++i) {
    const ChosenRecord& chosen = records[i];
    const ExtendedRecordFields& f = chosen.fields;
    ExtendedRecord record;
    if (ReadExtendedEntry(exact.get(), length, table, static_cast<std::int32_t>(i), &record) !=
        ExtendedProblem::None) {
      return "a record the writer wrote cannot be read";
    }
    const RecordHeader& h = record.header;
    if (record.kind != f.kind ||
        std::string(h.targetName) != std::string(f.targetName.begin(), f.targetName.end()) ||
        std::string(h.sourceName) != std::string(f.sourceName.begin(), f.sourceName.end()) ||
        h.newSize != f.newSize || h.sourceSize != f.sourceSize || h.sourceTime != f.sourceTime ||
        (f.kind == ExtendedKind::Rebuild && h.newTime != f.newTime)) {
      return "a record read back with other fields than were written";
    }
    if (f.kind != ExtendedKind::Rebuild) {
      continue;
    }
    Bytes target;
    std::string broken;
    if (RunRecord(record, cursor, true, &target, &broken) != ExtendedProblem::None ||
        !broken.empty()) {
      return "the runs of a written record failed: " + broken;
    }
    if (target != chosen.target) {
      return "the runs of a written record made other bytes than its ops";
    }
    // Inside a block, a cursor that starts at this record runs the ops before it first.
    if (record.inBlock) {
      const auto fresh = std::make_unique<ExtendedCursor>();
      target.clear();
      if (RunRecord(record, fresh.get(), true, &target, &broken) != ExtendedProblem::None ||
          !broken.empty() || target != chosen.target) {
        return "a record inside a block, started alone, made other bytes than its ops";
      }
    }
  }
  // Cut short by a byte, it is refused whole.
  if (ScanExtendedPackage(exact.get(), length - 1, &table) == ExtendedProblem::None) {
    return "a package one byte short was read as whole";
  }
  return "";
}

}  // namespace

std::string CheckExtendedBytes(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return "";
  }
  // Whatever a block of the last input kept open points into bytes that are gone.
  CloseExtendedCursor(TheCursor());
  return (data[0] & 1) == 0 ? CheckArbitrary(data + 1, size - 1)
                            : CheckRoundTrip(data + 1, size - 1);
}
