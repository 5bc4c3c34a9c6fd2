/*
 * Reads, checks and writes an extended package: a header with magic, version and record count,
 * then records, each a fixed head, a target and a source name, and three compressed streams of ops
 * (control, add bytes, literal bytes). ScanExtendedPackage walks the records once and notes each
 * one's offset and, for records that rebuild a file, the block whose streams it shares;
 * ReadExtendedEntry rereads a record with that placement. For each record a restorer calls
 * StartExtendedRuns, then NextExtendedRun until it returns false, then EndExtendedRuns; taking a
 * block's records in order lets each one go on from the open decoders instead of replaying the
 * ones before it. On the writing side, each record takes StartExtendedWriter, WriteExtendedOp
 * calls and FinishExtendedRecord, and JoinExtendedBlock recompresses finished records into one
 * block whose later members carry no streams.
 */
#include "package/extended_package.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "package/checksum_table.h"

namespace {

constexpr std::uint8_t kMagic[4] = {'U', 'X', 'P', 'K'};
// Indexes into the cursor's and the writer's three streams; the add and literal indexes, less one,
// pick their inflate-ahead pieces.
constexpr int kControl = 0;
constexpr int kAdd = 1;
constexpr int kLiteral = 2;
// Op codes in the low two bits of an op's first control number; code 3 is no op, and the reader
// refuses it.
constexpr std::uint32_t kOpCopy = 0;
constexpr std::uint32_t kOpAdd = 1;
constexpr std::uint32_t kOpLiteral = 2;

// Little-endian, as ReadInt32LE reads it back; a negative value goes out as its two's-complement
// bits.
void PutInt32(std::uint8_t* out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  out[0] = static_cast<std::uint8_t>(bits);
  out[1] = static_cast<std::uint8_t>(bits >> 8);
  out[2] = static_cast<std::uint8_t>(bits >> 16);
  out[3] = static_cast<std::uint8_t>(bits >> 24);
}

bool HasNul(const std::uint8_t* name, std::int32_t length) {
  return std::memchr(name, 0, static_cast<std::size_t>(length)) != nullptr;
}

}  // namespace

// Checks one record at `offset` and points `record`'s streams into the package without decoding
// them. It returns at the first problem, so on failure `record` may be only partly filled. The
// package's version is read at byte 4 with no check of its own, so the header must already be
// known to be whole. A record read here alone reports itself last in its block, and an in-block
// one has block offset -1; only ReadExtendedEntry supplies the real placement.
ExtendedProblem ReadExtendedRecord(const std::uint8_t* package, std::int32_t size,
                                   std::int32_t offset, ExtendedRecord* record) {
  // Every comparison in 64 bits: no length from the package can wrap it.
  if (offset < kExtendedHeaderSize ||
      static_cast<std::int64_t>(offset) + kExtendedRecordHeadSize > size) {
    return ExtendedProblem::Truncated;
  }
  const std::uint8_t* head = package + offset;
  const std::uint8_t kind = head[0];
  const std::int32_t targetLength = head[1];
  const std::int32_t sourceLength = head[2];
  if (kind < 1 || kind > 4) {
    return ExtendedProblem::BadKind;
  }
  record->kind = static_cast<ExtendedKind>(kind);
  // Retiring a file names only the file it retires, as its source. A rebuild needs a target and
  // may have a source, and every other kind names a target and no source.
  const bool namesFit =
      record->kind == ExtendedKind::RetireFile
          ? targetLength == 0 && sourceLength > 0
          : targetLength > 0 && (record->kind == ExtendedKind::Rebuild || sourceLength == 0);
  if (!namesFit) {
    return ExtendedProblem::BadNames;
  }
  // The package's version, which the scan has read: it tells whether the byte may name a
  // coder.
  const std::int32_t version = ReadInt32LE(package + 4);
  // Byte 3 holds the in-block flag, and its other bits hold the coder. Zlib is coder 0, the only
  // coder an older version or a record that is no rebuild may use; the block flag likewise needs a
  // new enough version and a rebuild.
  record->inBlock = (head[3] & kExtendedInBlock) != 0;
  const std::uint8_t coder = head[3] & static_cast<std::uint8_t>(~kExtendedInBlock);
  if (coder != 0 && (version < kExtendedCoderVersion || coder > kStreamCoderLast ||
                     record->kind != ExtendedKind::Rebuild)) {
    return ExtendedProblem::BadCoder;
  }
  if (record->inBlock &&
      (version < kExtendedBlockVersion || record->kind != ExtendedKind::Rebuild)) {
    return ExtendedProblem::BadCoder;
  }
  record->coder = static_cast<StreamCoder>(coder);
  record->package = package;
  record->packageSize = size;
  record->offset = offset;
  // An in-block record's block is known only from the scan. Here it is -1, so RunUpTo refuses the
  // record until ReadExtendedEntry sets the block.
  record->blockOffset = record->inBlock ? -1 : offset;
  record->previousOffset = -1;
  record->lastInBlock = true;
  RecordHeader& h = record->header;
  h = RecordHeader{};
  h.newSize = ReadInt32LE(head + 4);
  h.newTime = ReadInt32LE(head + 8);
  h.sourceSize = ReadInt32LE(head + 12);
  h.sourceTime = ReadInt32LE(head + 16);
  const std::int32_t lengths[3] = {ReadInt32LE(head + 20), ReadInt32LE(head + 24),
                                   ReadInt32LE(head + 28)};
  if (h.newSize < 0 || h.sourceSize < 0 || lengths[0] < 0 || lengths[1] < 0 || lengths[2] < 0) {
    return ExtendedProblem::NegativeSize;
  }
  // The record ends after its head, its names and its three streams. Names of 5 and 3 bytes with
  // streams of 10, 0 and 4 bytes end it 22 bytes past the head.
  const std::int64_t namesAt = static_cast<std::int64_t>(offset) + kExtendedRecordHeadSize;
  const std::int64_t end = namesAt + targetLength + sourceLength +
                           static_cast<std::int64_t>(lengths[0]) + lengths[1] + lengths[2];
  if (end > size) {
    return ExtendedProblem::Truncated;
  }
  const std::uint8_t* names = package + namesAt;
  // The names are copied into NUL-terminated fields, where a NUL inside one would cut it short, so
  // such a record is refused.
  if (HasNul(names, targetLength) || HasNul(names + targetLength, sourceLength)) {
    return ExtendedProblem::BadNames;
  }
  std::memcpy(h.targetName, names, static_cast<std::size_t>(targetLength));
  h.targetName[targetLength] = '\0';
  std::memcpy(h.sourceName, names + targetLength, static_cast<std::size_t>(sourceLength));
  h.sourceName[sourceLength] = '\0';
  h.targetNameTerminated = true;
  h.sourceNameTerminated = true;
  // Folder and retire records make no bytes: no streams, and a new size of 0.
  if (record->kind != ExtendedKind::Rebuild &&
      (lengths[0] != 0 || lengths[1] != 0 || lengths[2] != 0 || h.newSize != 0)) {
    return ExtendedProblem::StreamsOnNoFile;
  }
  // A block's later records take their ops from the first record's streams and carry none of their
  // own.
  if (record->inBlock && (lengths[0] != 0 || lengths[1] != 0 || lengths[2] != 0)) {
    return ExtendedProblem::BadCoder;
  }
  // The three streams lie back to back after the names, in the order control, add, literal;
  // RecordEnd relies on this order.
  const std::uint8_t* streams = names + targetLength + sourceLength;
  record->control = streams;
  record->controlLength = lengths[0];
  record->add = streams + lengths[0];
  record->addLength = lengths[1];
  record->literal = streams + lengths[0] + lengths[1];
  record->literalLength = lengths[2];
  return ExtendedProblem::None;
}

namespace {

// The bytes the three streams span, from the control stream's start to the literal stream's end.
// Added to the control stream's offset, it gives the next record's offset.
std::int64_t RecordEnd(const ExtendedRecord& record) {
  return (record.literal + record.literalLength) - record.control;
}

}  // namespace

// Walks the records from the header on, each one starting where the one before ended, and checks
// that the last ends exactly at `size`. The table's count is set only on success, while offsets
// and places keep the records read before a problem. A rebuild's place holds its block's offset,
// the offset of the rebuild before it in that block (-1 when it opens the block) and whether it is
// the block's last.
ExtendedProblem ScanExtendedPackage(const std::uint8_t* package, std::int32_t size,
                                    ExtendedTable* table) {
  // Cleared first, so a failed scan never leaves another package's entries behind.
  table->version = 0;
  table->count = 0;
  table->offsets.clear();
  table->places.clear();
  if (size < kExtendedHeaderSize) {
    return ExtendedProblem::Truncated;
  }
  if (std::memcmp(package, kMagic, sizeof kMagic) != 0) {
    return ExtendedProblem::WrongMagic;
  }
  const std::int32_t version = ReadInt32LE(package + 4);
  if (version < kExtendedFirstVersion || version > kExtendedVersion) {
    return ExtendedProblem::UnknownVersion;
  }
  table->version = version;
  const std::int32_t count = ReadInt32LE(package + 8);
  if (count < 0 || count > kExtendedRecordLimit) {
    return ExtendedProblem::BadCount;
  }
  std::int64_t offset = kExtendedHeaderSize;
  // The rebuild record before this one, by its index; -1: none yet.
  std::int32_t previous = -1;
  StreamCoder previousCoder = StreamCoder::Zlib;
  for (std::int32_t i = 0; i < count; ++i) {
    ExtendedRecord record;
    const ExtendedProblem problem =
        ReadExtendedRecord(package, size, static_cast<std::int32_t>(offset), &record);
    if (problem != ExtendedProblem::None) {
      return problem;
    }
    // A kind newer than the package's version is no record an older patcher could read:
    // a writer never makes one, and a reader takes it for a damaged package.
    if (ExtendedVersionOf(record.kind) > version) {
      return ExtendedProblem::BadKind;
    }
    ExtendedPlace place{-1, -1, true};
    // Example: record 0 (a rebuild at offset A that opens a block), record 1 (a retire) and record
    // 2 (a rebuild in the block) give places {A, -1, false}, {-1, -1, true} and {A, A, true}.
    // Record 2 reaches back past record 1 to the last rebuild.
    if (record.kind == ExtendedKind::Rebuild) {
      place.block = record.blockOffset;
      if (record.inBlock) {
        // An in-block record must follow some rebuild record with the same coder, since it goes on
        // from that record's decoders.
        if (previous < 0 || previousCoder != record.coder) {
          return ExtendedProblem::BadCoder;
        }
        ExtendedPlace& before = table->places[static_cast<std::size_t>(previous)];
        before.last = false;
        place.block = before.block;
        place.previous = table->offsets[static_cast<std::size_t>(previous)];
      }
      previous = i;
      previousCoder = record.coder;
    }
    table->offsets.push_back(static_cast<std::int32_t>(offset));
    table->places.push_back(place);
    // For an in-block record, whose streams are empty, this is just past its names.
    offset = (record.control - package) + RecordEnd(record);
  }
  if (offset != size) {
    return ExtendedProblem::TrailingBytes;
  }
  table->count = count;
  return ExtendedProblem::None;
}

// Rereads record `index` at its scanned offset. For a rebuild, it puts the scan's block, previous
// record and last flag in place of the alone-read placement; StartExtendedRuns needs these to go
// on in a block or replay it.
ExtendedProblem ReadExtendedEntry(const std::uint8_t* package, std::int32_t size,
                                  const ExtendedTable& table, std::int32_t index,
                                  ExtendedRecord* record) {
  // A table whose scan stopped early still lists the records before the problem.
  if (index < 0 || static_cast<std::size_t>(index) >= table.offsets.size() ||
      static_cast<std::size_t>(index) >= table.places.size()) {
    return ExtendedProblem::BadCount;
  }
  const ExtendedProblem problem =
      ReadExtendedRecord(package, size, table.offsets[static_cast<std::size_t>(index)], record);
  if (problem == ExtendedProblem::None && record->kind == ExtendedKind::Rebuild) {
    const ExtendedPlace& place = table.places[static_cast<std::size_t>(index)];
    record->blockOffset = place.block;
    record->previousOffset = place.previous;
    record->lastInBlock = place.last;
  }
  return problem;
}

// ---- reading the ops ------------------------------------------------------------

namespace {

// Opens decoder `which` on its stream's bytes. The add and literal streams also drop any piece
// inflated ahead from an earlier block, which would otherwise be served as this block's bytes.
bool OpenStream(ExtendedCursor* cursor, int which, StreamCoder coder, const std::uint8_t* bytes,
                std::int32_t length) {
  if (which != kControl) {
    InflatedAhead& ahead = cursor->ahead[which - 1];
    ahead.at = 0;
    ahead.end = 0;
    ahead.ended = false;
    ahead.cutShort = false;
    ahead.broken = false;
  }
  return OpenStreamDecoder(&cursor->streams[which], coder, bytes, length);
}

// Up to `want` bytes of stream `which` into `out`; the count had, or -1 when the stream is
// damaged. A stream that ends gives fewer. The add and literal streams are inflated ahead
// in pieces, and a failure met ahead is told by the take that would have met it without
// the piece: zlib reads on past the last byte it hands out to the next one it could, so
// damaged data fails the take of the last good byte; a stream cut short fails the take
// that wants more than it held.
std::int64_t Inflate(ExtendedCursor* cursor, int which, std::uint8_t* out, std::int32_t want) {
  std::int32_t got = 0;
  // The control stream has no piece ahead, because ControlByte buffers it; any failure there is -1
  // at once.
  if (which == kControl) {
    const Decoded state = DecodeSome(&cursor->streams[which], out, want, &got);
    return state == Decoded::Broken || state == Decoded::CutShort ? -1 : got;
  }
  InflatedAhead& ahead = cursor->ahead[which - 1];
  while (got < want) {
    if (ahead.at < ahead.end) {
      const std::int32_t n = std::min(ahead.end - ahead.at, want - got);
      std::memcpy(out + got, ahead.bytes + ahead.at, static_cast<std::size_t>(n));
      ahead.at += n;
      got += n;
      // The decoder failed past these bytes: they are handed out, and this take, which reached the
      // failure, reports it.
      if (ahead.at == ahead.end && ahead.broken) {
        return -1;
      }
      continue;
    }
    if (ahead.broken || ahead.cutShort) {
      return -1;
    }
    if (ahead.ended) {
      break;
    }
    // A long piece goes straight to its place; a short one comes from a piece ahead.
    std::int32_t made = 0;
    if (want - got >= kInflateAheadSize) {
      const Decoded state = DecodeSome(&cursor->streams[which], out + got, want - got, &made);
      got += made;
      if (state == Decoded::Broken || state == Decoded::CutShort) {
        return -1;
      }
      // A direct decode leaves the piece empty. Its end is noted so that the next round returns a
      // short count rather than decoding again.
      ahead.ended = state == Decoded::Ended;
      continue;
    }
    // A short take fills a whole piece ahead, and later takes are served from it without calling
    // the decoder.
    const Decoded state =
        DecodeSome(&cursor->streams[which], ahead.bytes, kInflateAheadSize, &made);
    ahead.at = 0;
    ahead.end = made;
    ahead.ended = state == Decoded::Ended;
    ahead.cutShort = state == Decoded::CutShort;
    ahead.broken = state == Decoded::Broken;
  }
  return got;
}

// Whether a stream has ended with nothing more in it: inflating past its ops' bytes must
// give nothing, and its input must be used up exactly.
bool EndsClean(ExtendedCursor* cursor, int which) {
  std::uint8_t extra;
  const std::int64_t got = Inflate(cursor, which, &extra, 1);
  return got == 0 && StreamUsedUp(cursor->streams[which]);
}

// The next control byte; false at the control stream's end (or damage).
bool ControlByte(ExtendedCursor* cursor, std::uint8_t* byte) {
  // A fill shorter than the buffer marks the stream ended, so once that buffer is used up, false
  // comes back without another decoder call. A damaged fill sets DamagedStream; a clean empty fill
  // leaves the problem None for ReadNumber to judge.
  if (cursor->controlAt == cursor->controlEnd) {
    if (cursor->controlEnded) {
      return false;
    }
    const std::int64_t got = Inflate(cursor, kControl, cursor->controlBuffer,
                                     static_cast<std::int32_t>(sizeof cursor->controlBuffer));
    if (got < 0) {
      cursor->problem = ExtendedProblem::DamagedStream;
      return false;
    }
    cursor->controlAt = 0;
    cursor->controlEnd = static_cast<std::int32_t>(got);
    if (got < static_cast<std::int64_t>(sizeof cursor->controlBuffer)) {
      cursor->controlEnded = true;
    }
    if (got == 0) {
      return false;
    }
  }
  *byte = cursor->controlBuffer[cursor->controlAt++];
  return true;
}

// An unsigned LEB128 number of at most 63 bits. `*atEnd` tells a clean end of the stream
// before the number began.
bool ReadNumber(ExtendedCursor* cursor, std::uint64_t* value, bool* atEnd) {
  *value = 0;
  *atEnd = false;
  // Example: bytes 0x96 0x01 give 0x16 + (1 << 7) = 150. At shift 56 only a last byte of 7 bits is
  // taken, so the value stays within 63 bits, and a continuation bit on the ninth byte is BadOp.
  for (int shift = 0;; shift += 7) {
    std::uint8_t byte;
    if (!ControlByte(cursor, &byte)) {
      // Running out before a number's first byte is a clean end, and running out inside a number
      // is a cut op. A problem ControlByte already set is kept.
      if (cursor->problem == ExtendedProblem::None) {
        if (shift == 0) {
          *atEnd = true;
        } else {
          cursor->problem = ExtendedProblem::BadOp;
        }
      }
      return false;
    }
    if (shift > 56 || (shift == 56 && byte > 0x7F)) {
      cursor->problem = ExtendedProblem::BadOp;
      return false;
    }
    *value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      return true;
    }
  }
}

// Records the problem and ends the caller's step; after this, NextExtendedRun returns false at
// once.
bool Fail(ExtendedCursor* cursor, ExtendedProblem problem) {
  cursor->problem = problem;
  return false;
}

// Reads the next op's head into the pending fields; false at the clean end or a problem.
bool NextOp(ExtendedCursor* cursor) {
  if (!cursor->lastInBlock && cursor->produced == cursor->newSize) {
    // Inside a block a record's ops end with its file; the next record's follow.
    cursor->finished = true;
    return false;
  }
  std::uint64_t value;
  bool atEnd;
  if (!ReadNumber(cursor, &value, &atEnd)) {
    if (atEnd) {
      // The ops ended: they must have made the whole file, and the other streams must
      // hold nothing more.
      if (cursor->produced != cursor->newSize) {
        return Fail(cursor, ExtendedProblem::OutputShort);
      }
      if (!EndsClean(cursor, kControl) || !EndsClean(cursor, kAdd) ||
          !EndsClean(cursor, kLiteral)) {
        return Fail(cursor, ExtendedProblem::StreamLeftOver);
      }
      cursor->finished = true;
    }
    return false;
  }
  // Example: value 150 is op 150 & 3 = 2, a literal, of 150 >> 2 = 37 bytes. A length of 0 or code
  // 3 is refused, and no op may make more than the bytes left of the new size.
  const std::uint32_t op = static_cast<std::uint32_t>(value & 3);
  const std::uint64_t length = value >> 2;
  if (op == 3 || length == 0) {
    return Fail(cursor, ExtendedProblem::BadOp);
  }
  if (length > static_cast<std::uint64_t>(cursor->newSize - cursor->produced)) {
    return Fail(cursor, ExtendedProblem::OutputPastSize);
  }
  cursor->pendingKind = op == kOpCopy  ? ExtendedRunKind::Copy
                        : op == kOpAdd ? ExtendedRunKind::Add
                                       : ExtendedRunKind::Literal;
  cursor->pendingLeft = static_cast<std::int64_t>(length);
  if (op == kOpLiteral) {
    return true;
  }
  // Copy and add ops give their source position as a zigzag delta from where the last copy or add
  // ended. A missing delta is BadOp, even at the stream's end.
  std::uint64_t zigzag;
  if (!ReadNumber(cursor, &zigzag, &atEnd)) {
    return Fail(cursor, ExtendedProblem::BadOp);
  }
  // Zigzag decoding: 4 becomes 2 and 3 becomes -2, with the low bit giving the sign.
  const std::int64_t delta =
      static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
  // Both in 63 bits and the source's size in 31: the sum cannot overflow.
  const std::int64_t at = cursor->sourceEnd + delta;
  // The run must lie wholly in the source. With no source, sourceSize is 0, so any copy or add of
  // even one byte fails here.
  if (at < 0 || at > cursor->sourceSize ||
      static_cast<std::int64_t>(length) > cursor->sourceSize - at) {
    return Fail(cursor, ExtendedProblem::CopyOutsideSource);
  }
  cursor->pendingAt = at;
  cursor->sourceEnd = at + static_cast<std::int64_t>(length);
  return true;
}

}  // namespace

namespace {

// Closing also forgets the open block and the ended record, so the next StartExtendedRuns opens or
// replays a block rather than going on.
void CloseStreams(ExtendedCursor* cursor) {
  for (StreamDecoder& stream : cursor->streams) {
    CloseStreamDecoder(&stream);
  }
  cursor->openPackage = nullptr;
  cursor->openBlock = -1;
  cursor->endedRecord = -1;
}

// Opens the decoders on the streams of `block`, the first record of a block.
bool OpenBlock(const ExtendedRecord& block, ExtendedCursor* cursor) {
  // Decoders left open on another block are closed first, and the control buffer is emptied so
  // that none of that block's bytes are read as this one's.
  CloseStreams(cursor);
  cursor->controlAt = 0;
  cursor->controlEnd = 0;
  cursor->controlEnded = false;
  if (!OpenStream(cursor, kControl, block.coder, block.control, block.controlLength) ||
      !OpenStream(cursor, kAdd, block.coder, block.add, block.addLength) ||
      !OpenStream(cursor, kLiteral, block.coder, block.literal, block.literalLength)) {
    CloseStreams(cursor);
    return false;
  }
  cursor->openPackage = block.package;
  cursor->openBlock = block.offset;
  return true;
}

// Sets the cursor to the start of the ops of `record`, whose streams are open.
void BeginRecord(const ExtendedRecord& record, ExtendedCursor* cursor) {
  // Resets only the per-record state; the decoders and the control buffer keep their place, which
  // lets a block's next record read on from the one before. sourceEnd starts at 0 for each record,
  // as the writer's does, so a record's first delta is its absolute position.
  cursor->newSize = record.header.newSize;
  cursor->sourceSize = HasSource(record.header) ? record.header.sourceSize : 0;
  cursor->produced = 0;
  cursor->sourceEnd = 0;
  cursor->pendingKind = ExtendedRunKind::Literal;
  cursor->pendingAt = 0;
  cursor->pendingLeft = 0;
  cursor->problem = ExtendedProblem::None;
  cursor->recordOffset = record.offset;
  cursor->lastInBlock = record.lastInBlock;
  cursor->finished = false;
}

// Opens the block of `record` and runs the ops of its records before `record`, to where
// the record's own begin. Each of them is read from the package as the scan read it.
bool RunUpTo(const ExtendedRecord& record, ExtendedCursor* cursor) {
  ExtendedRecord block;
  // The block's first record must read cleanly and must not itself be in a block; its streams are
  // opened from the start.
  if (record.blockOffset < 0 ||
      ReadExtendedRecord(record.package, record.packageSize, record.blockOffset, &block) !=
          ExtendedProblem::None ||
      block.inBlock || !OpenBlock(block, cursor)) {
    return false;
  }
  std::int64_t offset = record.blockOffset;
  while (offset < record.offset) {
    ExtendedRecord before;
    if (ReadExtendedRecord(record.package, record.packageSize, static_cast<std::int32_t>(offset),
                           &before) != ExtendedProblem::None) {
      return false;
    }
    // Each earlier rebuild record runs to its new size and no further: lastInBlock is forced
    // false, since `record`'s ops follow theirs in the same streams. Records of other kinds carry
    // no ops and are only stepped over.
    if (before.kind == ExtendedKind::Rebuild) {
      before.lastInBlock = false;
      BeginRecord(before, cursor);
      ExtendedRun run;
      while (NextExtendedRun(cursor, &run)) {
      }
      if (!cursor->finished) {
        return false;
      }
    }
    offset = (before.control - record.package) + RecordEnd(before);
  }
  // Stepping must land exactly on `record`; otherwise its offset is no record boundary in this
  // block.
  return offset == record.offset;
}

}  // namespace

// Marks every decoder closed, with no block open and no record ended, so the first
// StartExtendedRuns opens a block.
ExtendedCursor::ExtendedCursor() {
  for (StreamDecoder& stream : streams) {
    stream.open = false;
  }
  openPackage = nullptr;
  openBlock = -1;
  endedRecord = -1;
  problem = ExtendedProblem::None;
}

ExtendedCursor::~ExtendedCursor() {
  CloseStreams(this);
}

void CloseExtendedCursor(ExtendedCursor* cursor) {
  CloseStreams(cursor);
}

// Readies the cursor for `record`'s ops in one of three ways. A record that opens a block opens
// its own streams. An in-block record goes on from the open decoders only if they belong to the
// same package and block and the record that just ended there is its predecessor; otherwise the
// block is reopened and its earlier records are replayed. A failure closes everything and leaves
// DamagedStream.
bool StartExtendedRuns(const ExtendedRecord& record, ExtendedCursor* cursor) {
  if (record.kind != ExtendedKind::Rebuild) {
    CloseStreams(cursor);
    cursor->problem = ExtendedProblem::BadKind;
    return false;
  }
  bool ready;
  if (!record.inBlock) {
    ready = OpenBlock(record, cursor);
  } else if (cursor->openPackage == record.package && cursor->openBlock >= 0 &&
             cursor->openBlock == record.blockOffset && cursor->endedRecord >= 0 &&
             cursor->endedRecord == record.previousOffset) {
    // The ops of the record before it just ended here: its own follow.
    ready = true;
  } else {
    ready = RunUpTo(record, cursor);
  }
  // Cleared before the record begins, so going on from the open decoders is allowed only once for
  // each EndExtendedRuns.
  cursor->endedRecord = -1;
  // BeginRecord sets the problem back to None, so the failure below is recorded after it.
  BeginRecord(record, cursor);
  if (!ready) {
    CloseStreams(cursor);
    cursor->problem = ExtendedProblem::DamagedStream;
    return false;
  }
  return true;
}

// Hands out the pending op in pieces and reads a new op only when the last one is used up. Add and
// literal runs are at most kExtendedChunk bytes and point into cursor->bytes, which the next call
// overwrites. False comes back at a clean end, with finished set, or on a problem, with problem
// set.
bool NextExtendedRun(ExtendedCursor* cursor, ExtendedRun* run) {
  if (cursor->problem != ExtendedProblem::None) {
    return false;
  }
  if (cursor->pendingLeft == 0 && !NextOp(cursor)) {
    return false;
  }
  run->kind = cursor->pendingKind;
  run->bytes = nullptr;
  if (run->kind == ExtendedRunKind::Copy) {
    // A copy is handed out whole: the restorer copies it inside the kernel.
    run->at = cursor->pendingAt;
    run->length = static_cast<std::int32_t>(cursor->pendingLeft);
  } else {
    // An add or literal longer than kExtendedChunk comes out as several runs, each at the position
    // after the one before.
    run->at = cursor->pendingAt;
    run->length = static_cast<std::int32_t>(
        cursor->pendingLeft < kExtendedChunk ? cursor->pendingLeft : kExtendedChunk);
    const int which = run->kind == ExtendedRunKind::Add ? kAdd : kLiteral;
    const std::int64_t got = Inflate(cursor, which, cursor->bytes, run->length);
    if (got < 0) {
      return Fail(cursor, ExtendedProblem::DamagedStream);
    }
    // A stream that ends before this run is full means the ops ask for more than the stream holds.
    if (got < run->length) {
      return Fail(cursor, ExtendedProblem::StreamShort);
    }
    run->bytes = cursor->bytes;
    cursor->pendingAt += run->length;
  }
  cursor->pendingLeft -= run->length;
  cursor->produced += run->length;
  return true;
}

// Keeps the decoders open only when the record ended cleanly at its new size and is not its
// block's last; it then notes the record as just ended, so its successor can go on from there. In
// every other case the streams are closed.
void EndExtendedRuns(ExtendedCursor* cursor) {
  if (cursor->finished && !cursor->lastInBlock && cursor->problem == ExtendedProblem::None &&
      cursor->openBlock >= 0) {
    cursor->endedRecord = cursor->recordOffset;
    return;
  }
  CloseStreams(cursor);
}

// Checks the scan's shape, then runs every rebuild record's ops to their end in package order, so
// each in-block record goes on from the decoders its predecessor left. It stops at the first
// problem and puts the failing record's index in `badRecord`, which stays -1 when the scan fails
// or nothing is wrong.
ExtendedProblem CheckExtendedPackage(const std::uint8_t* package, std::int32_t size,
                                     ExtendedCursor* cursor, std::int32_t* badRecord) {
  *badRecord = -1;
  ExtendedTable table;
  const ExtendedProblem scanned = ScanExtendedPackage(package, size, &table);
  if (scanned != ExtendedProblem::None) {
    return scanned;
  }
  for (std::int32_t i = 0; i < table.count; ++i) {
    ExtendedRecord record{};
    ReadExtendedEntry(package, size, table, i, &record);
    if (record.kind != ExtendedKind::Rebuild) {
      continue;
    }
    if (StartExtendedRuns(record, cursor)) {
      ExtendedRun run;
      while (NextExtendedRun(cursor, &run)) {
      }
      EndExtendedRuns(cursor);
    }
    // A failed start also leaves its problem in the cursor, so both ways of failing are caught
    // here.
    if (cursor->problem != ExtendedProblem::None) {
      *badRecord = i;
      return cursor->problem;
    }
  }
  return ExtendedProblem::None;
}

// The same, with a cursor of its own on the heap; its destructor closes the streams when it goes
// out of scope.
ExtendedProblem CheckExtendedPackage(const std::uint8_t* package, std::int32_t size,
                                     std::int32_t* badRecord) {
  const std::unique_ptr<ExtendedCursor> cursor(new ExtendedCursor());
  return CheckExtendedPackage(package, size, cursor.get(), badRecord);
}

const char* DescribeExtendedProblem(ExtendedProblem problem) {
  switch (problem) {
    case ExtendedProblem::None:
      return "well formed";
    case ExtendedProblem::Truncated:
      return "it ends inside a record";
    case ExtendedProblem::WrongMagic:
      return "it is not an extended package";
    case ExtendedProblem::UnknownVersion:
      return "it has a version this program does not read";
    case ExtendedProblem::BadCount:
      return "its record count is outside 0 to 65536";
    case ExtendedProblem::TrailingBytes:
      return "bytes follow its last record";
    case ExtendedProblem::BadKind:
      return "a record of an unknown kind";
    case ExtendedProblem::BadNames:
      return "a record's names do not fit its kind";
    case ExtendedProblem::BadCoder:
      return "a record's streams are in an unknown coder";
    case ExtendedProblem::NegativeSize:
      return "a negative size or stream length";
    case ExtendedProblem::StreamsOnNoFile:
      return "a record that makes a folder or retires a file carries data";
    case ExtendedProblem::DamagedStream:
      return "a compressed stream is damaged or cut short";
    case ExtendedProblem::BadOp:
      return "an op that is no op";
    case ExtendedProblem::CopyOutsideSource:
      return "a copy reaches outside its source";
    case ExtendedProblem::OutputPastSize:
      return "the ops make more than the new size";
    case ExtendedProblem::OutputShort:
      return "the ops end below the new size";
    case ExtendedProblem::StreamShort:
      return "the ops take more bytes than a stream holds";
    case ExtendedProblem::StreamLeftOver:
      return "a stream holds more than its ops take";
  }
  return "";
}

// ---- writing ----------------------------------------------------------------------

namespace {

// Feeds `length` bytes to a deflate stream and appends its output 16384 bytes at a time. It loops
// while a buffer comes back full, since more output may be waiting, and with Z_FINISH also while
// input is left.
void Deflate(z_stream* stream, std::vector<std::uint8_t>* out, const std::uint8_t* bytes,
             std::size_t length, int flush) {
  stream->next_in = const_cast<Bytef*>(bytes);
  stream->avail_in = static_cast<uInt>(length);
  std::uint8_t buffer[16384];
  do {
    stream->next_out = buffer;
    stream->avail_out = sizeof buffer;
    deflate(stream, flush);
    out->insert(out->end(), buffer, buffer + (sizeof buffer - stream->avail_out));
  } while (stream->avail_out == 0 || (flush == Z_FINISH && stream->avail_in > 0));
}

// The LEB128 form that ReadNumber reads: seven bits to a byte, low bits first, with the top bit
// set on every byte but the last. 150 is written 0x96 0x01, and a 64-bit value takes at most 10
// bytes.
void PutNumber(std::uint64_t value, std::uint8_t* out, std::size_t* length) {
  *length = 0;
  do {
    std::uint8_t byte = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
    if (value != 0) {
      byte |= 0x80;
    }
    out[(*length)++] = byte;
  } while (value != 0);
}

}  // namespace

// Readies the writer for one record: the raw and compressed buffers are cleared, and sourceEnd and
// produced are set to 0. Deflate streams are made once and reset after that, so a writer reused
// across records keeps its zlib state.
void StartExtendedWriter(ExtendedWriter* writer, int level, StreamCoder coder) {
  writer->coder = coder;
  for (std::vector<std::uint8_t>& raw : writer->raw) {
    raw.clear();
  }
  for (int i = 0; i < 3; ++i) {
    z_stream& stream = writer->streams[i];
    if (writer->ready) {
      // Before any input a new level changes no bytes already made.
      deflateReset(&stream);
      deflateParams(&stream, level, Z_DEFAULT_STRATEGY);
    } else {
      stream = z_stream{};
      // Window bits 15 make a zlib-wrapped stream; memLevel 9 is the most memory deflate may use.
      deflateInit2(&stream, level, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    }
    writer->compressed[i].clear();
  }
  writer->ready = true;
  writer->sourceEnd = 0;
  writer->produced = 0;
}

// Frees the LZMA state and, if StartExtendedWriter made them, the deflate streams; the writer can
// be started again afterwards.
void EndExtendedWriter(ExtendedWriter* writer) {
  lzma_end(&writer->lzma);
  writer->lzma = LZMA_STREAM_INIT;
  if (writer->ready) {
    for (z_stream& stream : writer->streams) {
      deflateEnd(&stream);
    }
  }
  writer->ready = false;
}

// Appends one op: its head goes to the control stream and, for add and literal, its bytes go to
// the add or literal stream. With LZMA2 the bytes are only collected, for FinishExtendedRecord to
// compress whole; with zlib they are deflated as they come. Each delta is taken from
// writer->sourceEnd, the same position the reader tracks, so ops must be written in the order they
// will be read.
void WriteExtendedOp(ExtendedWriter* writer, const ExtendedOp& op) {
  std::uint8_t head[20];
  std::size_t used = 0;
  const std::uint32_t code = op.kind == ExtendedRunKind::Copy  ? kOpCopy
                             : op.kind == ExtendedRunKind::Add ? kOpAdd
                                                               : kOpLiteral;
  // Example: a copy of 8 bytes at 100, after a copy that ended at 96, writes 32 (8 << 2 | 0) as
  // 0x20, then the delta 4, zigzagged to 8, as 0x08.
  PutNumber((static_cast<std::uint64_t>(op.length) << 2) | code, head, &used);
  if (op.kind != ExtendedRunKind::Literal) {
    const std::int64_t delta = op.at - writer->sourceEnd;
    // Zigzag folds the sign into the low bit: 2 becomes 4 and -2 becomes 3, so small steps back
    // stay one byte.
    const std::uint64_t zigzag =
        (static_cast<std::uint64_t>(delta) << 1) ^ static_cast<std::uint64_t>(delta >> 63);
    std::size_t more = 0;
    PutNumber(zigzag, head + used, &more);
    used += more;
    writer->sourceEnd = op.at + op.length;
  }
  // Indexed by stream: the head goes to control, and the op's bytes go to the add or literal
  // stream that `which` picks. A copy writes only its head.
  const std::uint8_t* bytes[3] = {head, op.bytes, op.bytes};
  const std::size_t lengths[3] = {used, static_cast<std::size_t>(op.length),
                                  static_cast<std::size_t>(op.length)};
  const int which = op.kind == ExtendedRunKind::Add ? kAdd : kLiteral;
  for (const int i : {kControl, which}) {
    if (i == kControl || op.kind != ExtendedRunKind::Copy) {
      if (writer->coder == StreamCoder::Lzma2) {
        writer->raw[i].insert(writer->raw[i].end(), bytes[i], bytes[i] + lengths[i]);
      } else {
        Deflate(&writer->streams[i], &writer->compressed[i], bytes[i], lengths[i], Z_NO_FLUSH);
      }
    }
  }
  writer->produced += op.length;
}

// Ends the record's streams and appends head, names and streams to `out`. A record that is no
// rebuild keeps no streams. `limit` (0: none) bounds the whole record's bytes; when the record
// would not fit, every buffer is cleared, `out` is left as it was and false comes back. The zlib
// streams are finished here, so StartExtendedWriter must run before the writer's next record.
bool FinishExtendedRecord(ExtendedWriter* writer, const ExtendedRecordFields& fields,
                          std::vector<std::uint8_t>* out, std::int64_t limit) {
  const bool rebuild = fields.kind == ExtendedKind::Rebuild;
  const bool lzma = rebuild && writer->coder == StreamCoder::Lzma2;
  writer->failure = LZMA_OK;
  const std::int64_t names = kExtendedRecordHeadSize +
                             static_cast<std::int64_t>(fields.targetName.size()) +
                             static_cast<std::int64_t>(fields.sourceName.size());
  bool fits = true;
  for (int i = 0; i < 3; ++i) {
    if (!rebuild) {
      writer->compressed[i].clear();
    } else if (!lzma) {
      Deflate(&writer->streams[i], &writer->compressed[i], nullptr, 0, Z_FINISH);
    } else if (fits) {
      // Each stream gets what the ones before it left of the limit.
      std::int64_t left = 0;
      if (limit != 0) {
        left = limit - names;
        for (int j = 0; j < i; ++j) {
          left -= static_cast<std::int64_t>(writer->compressed[j].size());
        }
      }
      writer->compressed[i].clear();
      // Example: a limit of 1000, with 60 bytes of head and names and a control stream of 200,
      // leaves 740 for the add stream. Once a stream does not fit, the later ones are not encoded.
      fits = (limit == 0 || left > 0) &&
             EncodeLzma2Stream(&writer->lzma, writer->raw[i].data(), writer->raw[i].size(),
                               writer->lzmaPreset, static_cast<std::size_t>(left),
                               &writer->compressed[i], &writer->failure);
      writer->raw[i].clear();
    }
  }
  std::int64_t length = names;
  for (const std::vector<std::uint8_t>& stream : writer->compressed) {
    length += static_cast<std::int64_t>(stream.size());
  }
  // The zlib path has no bound while deflating, so the total is checked here as well.
  if (!fits || (limit != 0 && length > limit)) {
    for (int i = 0; i < 3; ++i) {
      writer->compressed[i].clear();
      writer->raw[i].clear();
    }
    return false;
  }
  std::uint8_t head[kExtendedRecordHeadSize] = {};
  head[0] = static_cast<std::uint8_t>(fields.kind);
  head[1] = static_cast<std::uint8_t>(fields.targetName.size());
  head[2] = static_cast<std::uint8_t>(fields.sourceName.size());
  // A record that is no rebuild is written as coder 0, the only coder ReadExtendedRecord allows
  // it.
  head[3] = static_cast<std::uint8_t>(lzma ? StreamCoder::Lzma2 : StreamCoder::Zlib);
  PutInt32(head + 4, fields.newSize);
  PutInt32(head + 8, fields.newTime);
  PutInt32(head + 12, fields.sourceSize);
  PutInt32(head + 16, fields.sourceTime);
  for (int i = 0; i < 3; ++i) {
    PutInt32(head + 20 + 4 * i, static_cast<std::int32_t>(writer->compressed[i].size()));
  }
  out->insert(out->end(), head, head + sizeof head);
  out->insert(out->end(), fields.targetName.begin(), fields.targetName.end());
  out->insert(out->end(), fields.sourceName.begin(), fields.sourceName.end());
  for (int i = 0; i < 3; ++i) {
    out->insert(out->end(), writer->compressed[i].begin(), writer->compressed[i].end());
    writer->compressed[i].clear();
  }
  return true;
}

// Makes a whole record from its ops in one call, through a writer of its own that is ended
// afterwards; FinishExtendedRecord runs with its default limit.
void AppendExtendedRecord(const ExtendedRecordFields& fields, const std::vector<ExtendedOp>& ops,
                          int level, std::vector<std::uint8_t>* out, StreamCoder coder) {
  ExtendedWriter writer;
  StartExtendedWriter(&writer, level, coder);
  for (const ExtendedOp& op : ops) {
    WriteExtendedOp(&writer, op);
  }
  FinishExtendedRecord(&writer, fields, out);
  EndExtendedWriter(&writer);
}

namespace {

// `bytes` as the record at the start of a package of its own, the last version's.
ExtendedProblem ReadRecordAlone(const std::vector<std::uint8_t>& bytes,
                                std::vector<std::uint8_t>* alone, ExtendedRecord* record) {
  // The header claims the newest version, so any coder or block flag is allowed. `record` points
  // into `alone` and is valid only until `alone` next changes.
  alone->assign(kExtendedHeaderSize, 0);
  WriteExtendedHead(1, alone->data(), kExtendedVersion);
  alone->insert(alone->end(), bytes.begin(), bytes.end());
  return ReadExtendedRecord(alone->data(), static_cast<std::int32_t>(alone->size()),
                            kExtendedHeaderSize, record);
}

}  // namespace

// Inflates all three of a record's streams whole and appends each to its matching vector, so
// several records' streams join end to end. `limit` (0: none) bounds the bytes decoded across all
// three. A stream that is damaged, cut short, over the limit or followed by unused input makes the
// call fail, and every vector is then cut back to its size before the call.
bool DecodeExtendedStreams(const ExtendedRecord& record, std::int64_t limit,
                           std::vector<std::uint8_t> streams[3]) {
  const std::uint8_t* bytes[3] = {record.control, record.add, record.literal};
  const std::int32_t lengths[3] = {record.controlLength, record.addLength, record.literalLength};
  const std::size_t before[3] = {streams[0].size(), streams[1].size(), streams[2].size()};
  std::int64_t made = 0;
  bool whole = true;
  for (int k = 0; k < 3 && whole; ++k) {
    StreamDecoder decoder{};
    whole = OpenStreamDecoder(&decoder, record.coder, bytes[k], lengths[k]);
    Decoded state = Decoded::More;
    while (whole && state == Decoded::More) {
      std::vector<std::uint8_t>& out = streams[k];
      const std::size_t at = out.size();
      // Grows the vector by a chunk, decodes into it, then trims it to what came out.
      out.resize(at + kExtendedChunk);
      std::int32_t got = 0;
      state = DecodeSome(&decoder, out.data() + at, kExtendedChunk, &got);
      out.resize(at + static_cast<std::size_t>(got));
      made += got;
      whole = limit == 0 || made <= limit;
    }
    whole = whole && state == Decoded::Ended && StreamUsedUp(decoder);
    CloseStreamDecoder(&decoder);
  }
  if (!whole) {
    for (int k = 0; k < 3; ++k) {
      streams[k].resize(before[k]);
    }
  }
  return whole;
}

// Joins records given as their own bytes into one block: each rebuild record's streams are decoded
// and appended in record order, then the other overload recompresses them. Each record is decoded
// before `alone` is used for the next one, since `record` points into it.
bool JoinExtendedBlock(const std::vector<std::vector<std::uint8_t>>& records,
                       ExtendedWriter* writer, std::vector<std::uint8_t>* out) {
  std::vector<std::uint8_t> alone;
  std::vector<std::uint8_t> streams[3];
  for (const std::vector<std::uint8_t>& bytes : records) {
    ExtendedRecord record;
    if (ReadRecordAlone(bytes, &alone, &record) != ExtendedProblem::None) {
      return false;
    }
    if (record.kind == ExtendedKind::Rebuild && !DecodeExtendedStreams(record, 0, streams)) {
      return false;
    }
  }
  return JoinExtendedBlock(records, streams, writer, out);
}

// Checks that each record reads alone and that each rebuild is an LZMA2 record not yet in a block,
// then compresses the three joined raw streams once, with no limit. `streams` must hold the
// rebuild records' raw streams in record order, since the reader takes each record's ops from
// where the one before stopped. The first rebuild record carries the block's streams, each later
// one gets the in-block flag and stream lengths of 0, and records of other kinds are copied
// unchanged.
bool JoinExtendedBlock(const std::vector<std::vector<std::uint8_t>>& records,
                       const std::vector<std::uint8_t> streams[3], ExtendedWriter* writer,
                       std::vector<std::uint8_t>* out) {
  writer->failure = LZMA_OK;
  std::vector<std::uint8_t> alone;
  for (const std::vector<std::uint8_t>& bytes : records) {
    ExtendedRecord record;
    if (ReadRecordAlone(bytes, &alone, &record) != ExtendedProblem::None ||
        (record.kind == ExtendedKind::Rebuild &&
         (record.inBlock || record.coder != StreamCoder::Lzma2))) {
      return false;
    }
  }
  std::vector<std::uint8_t> compressed[3];
  for (int k = 0; k < 3; ++k) {
    if (!EncodeLzma2Stream(&writer->lzma, streams[k].data(), streams[k].size(), writer->lzmaPreset,
                           0, &compressed[k], &writer->failure)) {
      return false;
    }
  }
  bool started = false;
  for (const std::vector<std::uint8_t>& bytes : records) {
    if (bytes[0] != static_cast<std::uint8_t>(ExtendedKind::Rebuild)) {
      out->insert(out->end(), bytes.begin(), bytes.end());
      continue;
    }
    // The head and the names stay; the streams are the block's or none.
    std::uint8_t head[kExtendedRecordHeadSize];
    std::memcpy(head, bytes.data(), sizeof head);
    // The names' lengths come from head bytes 1 and 2; the head's old stream lengths are
    // overwritten below.
    const std::size_t names = static_cast<std::size_t>(head[1]) + head[2];
    head[3] = static_cast<std::uint8_t>(StreamCoder::Lzma2);
    if (started) {
      head[3] |= kExtendedInBlock;
    }
    for (int k = 0; k < 3; ++k) {
      PutInt32(head + 20 + 4 * k, started ? 0 : static_cast<std::int32_t>(compressed[k].size()));
    }
    out->insert(out->end(), head, head + sizeof head);
    out->insert(out->end(), bytes.begin() + kExtendedRecordHeadSize,
                bytes.begin() + static_cast<std::ptrdiff_t>(kExtendedRecordHeadSize + names));
    if (!started) {
      for (const std::vector<std::uint8_t>& stream : compressed) {
        out->insert(out->end(), stream.begin(), stream.end());
      }
    }
    started = true;
  }
  return true;
}

// The lowest package version whose readers accept such a record. A block flag needs
// kExtendedBlockVersion, a coder other than zlib needs kExtendedCoderVersion and RemoveFolder
// needs version 2; the first of these that applies decides.
std::int32_t ExtendedVersionOf(ExtendedKind kind, StreamCoder coder, bool inBlock) {
  if (inBlock) {
    return kExtendedBlockVersion;
  }
  if (coder != StreamCoder::Zlib) {
    return kExtendedCoderVersion;
  }
  return kind == ExtendedKind::RemoveFolder ? 2 : kExtendedFirstVersion;
}

// Writes the header ScanExtendedPackage checks: the magic, then the version and the record count,
// little-endian.
void WriteExtendedHead(std::int32_t count, std::uint8_t* out, std::int32_t version) {
  std::memcpy(out, kMagic, sizeof kMagic);
  PutInt32(out + 4, version);
  PutInt32(out + 8, count);
}
