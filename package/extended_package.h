// The extended package: records for files whose data moved, folders a release adds and
// files it drops. It lives beside the fixed package, never inside it (the resource
// "RCXBIN" "Quillfj" of a patcher, the file PACKAGE.ext beside a package file), and the
// restorer works through its records after the fixed package's, so that a patcher without
// it is read exactly as before.
//
// Package; every number is a little-endian integer, sizes and counts signed 32-bit:
//      0  4  magic "UXPK"
//      4  4  version: 1, 2 where a record removes a folder, 3 where one's streams are LZMA2,
//            4 where one's streams go on from the record before it (below)
//      8  4  record count N, 0 to kExtendedRecordLimit
//     12  .. the N records back to back, and nothing after them
//
// Record:
//      0  1  kind: 1 rebuild a file, 2 make a folder, 3 retire a file, 4 remove a folder
//            (version 2 on)
//      1  1  target name length T: 1 to 255 (0 for kind 3)
//      2  1  source name length S: 0 to 255 (0: no source; kinds 2 and 4 have none, kind 3
//            needs one)
//      3  1  the streams' coder (version 3 on): 0 zlib, 1 LZMA2 (package/stream_coder.h);
//            0 before, and for kinds 2 to 4. Plus 0x80 (version 4 on, kind 1 only): the
//            record's ops go on in the streams of the rebuild record before it (a block,
//            below); its own stream lengths are then 0.
//      4  4  new size        8  4  new time          (kind 1; 0 otherwise)
//     12  4  source size    16  4  source time       (a record with a source; 0 otherwise)
//     20  4  control length C   24  4  add length A   28  4  literal length L
//     32  T  target name, then S bytes of source name (code page 932, no NUL)
//   32+T+S   C bytes: the control stream, A bytes: the add stream, L bytes: the literal
//            stream, each in the record's coder; all 0 for kinds 2 to 4
//
// Versions: each new kind of record is a step of the version; a reader takes every version
// up to its own, and a writer writes the lowest that holds its records, so that a package
// without the new kinds stays readable by the patchers made before them.
//
// The control stream, inflated, is a list of ops; each starts with an unsigned LEB128
// value v, whose low two bits give the op and the rest (v >> 2) its length, 1 or more:
//   0 copy     then a signed (zigzag LEB128) delta: the source offset is the end of the
//              previous copy or add (0 at first) plus the delta; the target's next
//              `length` bytes are the source's bytes there
//   1 add      the same offset rule; the target's next bytes are the source's bytes there
//              plus the next `length` bytes of the add stream, byte by byte, modulo 256
//   2 literal  the target's next bytes are the next `length` bytes of the literal stream
// The ops make exactly new-size bytes; copies and adds lie inside the source's size;
// every stream is consumed to its end, and no stream holds more than the ops take.
//
// A block: a rebuild record with streams of its own, and the rebuild records after it
// (records of other kinds may lie between) that carry 0x80, in the same coder. Many small
// files compress far better in one stream than each in its own. The block's streams hold
// the ops of its records one record after another: a record's ops end where they have made
// its new size (the last record's where the control stream ends, as a single record's), and
// each record's copy offsets start from 0 again. The streams are consumed to their end by
// the block's last record. A reader that starts a record inside the block runs the ops of
// the records before it first, without their files; one that goes through the records in
// order keeps its decoders from one to the next.
#pragma once

#include <cstdint>
#include <vector>

#include "package/package_format.h"
#include "package/stream_coder.h"

constexpr std::int32_t kExtendedHeaderSize = 12;
constexpr std::int32_t kExtendedRecordHeadSize = 32;
// The first version, and the last this program reads.
constexpr std::int32_t kExtendedFirstVersion = 1;
constexpr std::int32_t kExtendedVersion = 4;
// The first version whose records may name a coder other than zlib.
constexpr std::int32_t kExtendedCoderVersion = 3;
// The first version whose records may go on in the streams of the one before (blocks).
constexpr std::int32_t kExtendedBlockVersion = 4;
// The mark in a record's coder byte: its ops go on in the block's streams.
constexpr std::uint8_t kExtendedInBlock = 0x80;
// The most records an extended package holds: a release of a folder-shaped product has
// thousands of files, and each record costs the restorer nothing until it is reached.
constexpr std::int32_t kExtendedRecordLimit = 65536;
// The largest piece of add or literal bytes handed out at once.
constexpr std::int32_t kExtendedChunk = 32768;

enum class ExtendedKind : std::uint8_t {
  Rebuild = 1,
  MakeFolder = 2,
  RetireFile = 3,
  RemoveFolder = 4,  // a folder the release drops, removed when nothing else is in it
};

// The first version of the package that has records of `kind` whose streams are in `coder`
// (`inBlock`: records that go on in the streams of the one before).
std::int32_t ExtendedVersionOf(ExtendedKind kind, StreamCoder coder = StreamCoder::Zlib,
                               bool inBlock = false);

enum class ExtendedProblem {
  None,
  Truncated,          // the package or a record runs past the end
  WrongMagic,         // not an extended package
  UnknownVersion,     // a version this program does not read
  BadCount,           // a record count outside 0 to the limit
  TrailingBytes,      // bytes after the last record
  BadKind,            // a kind this program does not know, or one the version does not have
  BadNames,           // a name length the kind does not allow, or a NUL in a name
  BadCoder,           // a coder this program does not know, or one the version does not have;
                      // a record that goes on in a block with no rebuild record before it, in
                      // another coder, or with streams of its own
  NegativeSize,       // a negative size or stream length
  StreamsOnNoFile,    // streams on a record that makes a folder or retires a file
  DamagedStream,      // a stream that does not decode, or asks for too large a dictionary
  BadOp,              // an op of kind 3, a length of 0, or a number that overflows
  CopyOutsideSource,  // a copy or add before 0 or past the source's size
  OutputPastSize,     // the ops make more than the new size
  OutputShort,        // the ops end below the new size
  StreamShort,        // the ops take more add or literal bytes than their stream holds
  StreamLeftOver,     // a stream holds more than its ops take
};

// One record as the restorer sees it: the fixed format's header fields (names and sizes
// and times, with `opStreamLength` unused), its kind and where its streams lie.
struct ExtendedRecord {
  ExtendedKind kind;
  StreamCoder coder;
  RecordHeader header;
  const std::uint8_t* control;
  std::int32_t controlLength;
  const std::uint8_t* add;
  std::int32_t addLength;
  const std::uint8_t* literal;
  std::int32_t literalLength;
  // Where it lies, and its place in a block (a record alone is a block of one): the
  // offsets of the block's first record and of the rebuild record before it in the block
  // (-1: none), and whether it is the block's last. ReadExtendedRecord knows only the
  // record itself and takes it for a block of its own; ReadExtendedEntry knows the rest.
  const std::uint8_t* package;
  std::int32_t packageSize;
  std::int32_t offset;
  bool inBlock;  // it carries the block mark
  std::int32_t blockOffset;
  std::int32_t previousOffset;
  bool lastInBlock;
};

struct ExtendedPlace {
  std::int32_t block;     // offset of the block's first record (rebuild records; else -1)
  std::int32_t previous;  // of the block's rebuild record before this one, or -1
  bool last;              // the block's last record
};

struct ExtendedTable {
  std::int32_t version;
  std::int32_t count;
  std::vector<std::int32_t> offsets;  // of each record from the package's start
  std::vector<ExtendedPlace> places;  // of each record in its block
};

// Reads the package's head and lists its records, checking that each record's head,
// names and streams lie inside the package and the last ends at its end; no stream is
// inflated.
ExtendedProblem ScanExtendedPackage(const std::uint8_t* package, std::int32_t size,
                                    ExtendedTable* table);
// The record at `offset`, which the scan listed, taken for a block of its own.
ExtendedProblem ReadExtendedRecord(const std::uint8_t* package, std::int32_t size,
                                   std::int32_t offset, ExtendedRecord* record);
// Record `index` of the scan's table, with its place in its block: what StartExtendedRuns
// needs of a record inside a block.
ExtendedProblem ReadExtendedEntry(const std::uint8_t* package, std::int32_t size,
                                  const ExtendedTable& table, std::int32_t index,
                                  ExtendedRecord* record);

// ---- the ops of a rebuild record, run by run ------------------------------------
enum class ExtendedRunKind { Copy, Add, Literal };

struct ExtendedRun {
  ExtendedRunKind kind;
  std::int64_t at;            // source offset (copy, add)
  std::int32_t length;        // at most kExtendedChunk for add and literal runs
  const std::uint8_t* bytes;  // the add or literal bytes (valid until the next run)
};

// Bytes of the add or the literal stream inflated ahead of the ops that take them: a
// localisation's ops take a few bytes at a time, and zlib inflates a short piece byte by
// byte and copies each call's output into its window, several times slower than a long one.
constexpr std::int32_t kInflateAheadSize = 16384;

struct InflatedAhead {
  std::int32_t at;
  std::int32_t end;
  bool ended;     // the stream ended after bytes[end - 1]
  bool cutShort;  // its input ran out after bytes[end - 1]
  bool broken;    // its data is damaged after bytes[end - 1]
  std::uint8_t bytes[kInflateAheadSize];
};

// The three decoders and the place in the ops: about 130 KiB whatever the file's size,
// and the dictionaries of LZMA2 streams (each at most kLzma2DictionaryLimit). Between the
// records of a block it keeps its decoders; it closes them when it goes.
struct ExtendedCursor {
  // Made with no decoder open, whatever memory it is made in.
  ExtendedCursor();
  ExtendedCursor(const ExtendedCursor&) = delete;
  ExtendedCursor& operator=(const ExtendedCursor&) = delete;
  ~ExtendedCursor();
  StreamDecoder streams[3];
  // The block whose streams are open (its package, and its first record's offset), and
  // its record whose ops ended last (-1: none, or they were not run to their end).
  const std::uint8_t* openPackage;
  std::int32_t openBlock;
  std::int32_t endedRecord;
  // The record being run.
  std::int32_t recordOffset;
  bool lastInBlock;
  bool finished;  // its ops made the whole file (and, for the block's last, ended clean)
  std::int64_t newSize;
  std::int64_t sourceSize;
  std::int64_t produced;
  std::int64_t sourceEnd;
  // What is left of the op being handed out in pieces.
  ExtendedRunKind pendingKind;
  std::int64_t pendingAt;
  std::int64_t pendingLeft;
  ExtendedProblem problem;
  std::uint8_t controlBuffer[4096];
  std::int32_t controlAt;
  std::int32_t controlEnd;
  bool controlEnded;
  InflatedAhead ahead[2];  // of the add and the literal stream
  std::uint8_t bytes[kExtendedChunk];
};

// Starts the ops of a rebuild record (cursor->problem tells why not). Inside a block,
// the ops of the block's records before it are run first unless the cursor has just ended
// the one before it.
bool StartExtendedRuns(const ExtendedRecord& record, ExtendedCursor* cursor);
// The next run; false at the end of the ops or at a problem (cursor->problem, None at a
// clean end: the ops made exactly new-size bytes and every stream ended with them, or
// for a record inside a block that is not its last, they made new-size bytes).
bool NextExtendedRun(ExtendedCursor* cursor, ExtendedRun* run);
// Ends the record's ops: the decoders are closed, unless its ops ended clean inside a
// block, where they are kept for the next record.
void EndExtendedRuns(ExtendedCursor* cursor);
// Closes whatever decoders a block kept: what a cursor that goes on to another package
// does first (its destructor does it too).
void CloseExtendedCursor(ExtendedCursor* cursor);

// Checks every record whole, its ops run to their end, through the caller's cursor: what
// the restorer does before it touches a file. `badRecord` gets the first record that
// fails (-1 for the package's own head).
ExtendedProblem CheckExtendedPackage(const std::uint8_t* package, std::int32_t size,
                                     ExtendedCursor* cursor, std::int32_t* badRecord);
// The same with a cursor of its own, taken from the heap for the check (the tools').
ExtendedProblem CheckExtendedPackage(const std::uint8_t* package, std::int32_t size,
                                     std::int32_t* badRecord);

// What is wrong, in English (for the tools).
const char* DescribeExtendedProblem(ExtendedProblem problem);

// ---- writing ------------------------------------------------------------------
struct ExtendedOp {
  ExtendedRunKind kind;
  std::int64_t at;  // source offset (copy, add)
  std::int32_t length;
  const std::uint8_t* bytes;  // add differences or literal bytes (length of them)
};

struct ExtendedRecordFields {
  ExtendedKind kind;
  std::vector<std::uint8_t> targetName;  // code page 932, no NUL
  std::vector<std::uint8_t> sourceName;
  std::int32_t newSize;
  std::int32_t newTime;
  std::int32_t sourceSize;
  std::int32_t sourceTime;
};

// A rebuild record's ops. With zlib they are compressed as they come: a builder never holds
// them all. The three deflaters take about 1 MiB to set up, more than a small record takes
// to write: a writer that writes record after record keeps them, reset for each (the bytes
// are those fresh ones make), until EndExtendedWriter. It stays where it was made while it
// has them. With LZMA2 the streams are kept as they come and compressed at the record's
// end, one after another, each with a dictionary no larger than it: an encoder's memory is
// about ten times its dictionary, too much for three at once.
struct ExtendedWriter {
  z_stream streams[3];
  bool ready = false;  // the deflaters are set up
  StreamCoder coder = StreamCoder::Zlib;
  std::uint32_t lzmaPreset = 9;
  std::vector<std::uint8_t> compressed[3];
  std::vector<std::uint8_t> raw[3];     // LZMA2: the streams as they came
  lzma_stream lzma = LZMA_STREAM_INIT;  // LZMA2: the encoder, kept until EndExtendedWriter
  lzma_ret failure = LZMA_OK;  // LZMA2: why the last record could not be finished, if not its size
  std::int64_t sourceEnd;
  std::int64_t produced;
};
// Sets up the deflaters at zlib `level`, or resets those the writer kept; with LZMA2 the
// level is not used.
void StartExtendedWriter(ExtendedWriter* writer, int level, StreamCoder coder = StreamCoder::Zlib);
void WriteExtendedOp(ExtendedWriter* writer, const ExtendedOp& op);
// Ends the streams and appends the record, its ops those written (none for kinds 2 and
// 3), to `out`; the writer may then start the next record. False, with nothing appended,
// when the record would be longer than `limit` bytes (0: no limit), which LZMA2 streams
// find out as they are compressed, and cut short, or when the encoder failed
// (writer->failure, LZMA_MEM_ERROR where memory ran out).
bool FinishExtendedRecord(ExtendedWriter* writer, const ExtendedRecordFields& fields,
                          std::vector<std::uint8_t>* out, std::int64_t limit = 0);
// Frees the deflaters (a record started and not finished is dropped).
void EndExtendedWriter(ExtendedWriter* writer);
// The same for a list of ops at once (zlib `level`).
void AppendExtendedRecord(const ExtendedRecordFields& fields, const std::vector<ExtendedOp>& ops,
                          int level, std::vector<std::uint8_t>* out,
                          StreamCoder coder = StreamCoder::Zlib);
// Appends the three streams of `record`, decoded, to `streams` (control, add, literal);
// false, with `streams` as they were, when one does not decode whole or together they
// make more than `limit` bytes (0: no limit). What a block's streams are made of.
bool DecodeExtendedStreams(const ExtendedRecord& record, std::int64_t limit,
                           std::vector<std::uint8_t> streams[3]);
// Joins `records` (each one whole record, in the package's order) into a block: the first
// rebuild record takes `streams`, the rebuild records' streams decoded and put one after
// another (as DecodeExtendedStreams appends them), compressed once with the writer's LZMA2
// encoder; the others get the block mark and no streams of their own; records of other
// kinds are kept as they are. Every rebuild record must be an LZMA2 record of its own.
// Appends the records to `out`; false with nothing appended when a record is not one to
// join or the encoder fails.
bool JoinExtendedBlock(const std::vector<std::vector<std::uint8_t>>& records,
                       const std::vector<std::uint8_t> streams[3], ExtendedWriter* writer,
                       std::vector<std::uint8_t>* out);
// The same, decoding the records' streams itself (false also when one does not decode).
bool JoinExtendedBlock(const std::vector<std::vector<std::uint8_t>>& records,
                       ExtendedWriter* writer, std::vector<std::uint8_t>* out);
// The package's head for `count` records; the records follow it.
void WriteExtendedHead(std::int32_t count, std::uint8_t* out,
                       std::int32_t version = kExtendedFirstVersion);
