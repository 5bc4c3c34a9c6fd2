/*
 * Builds one extended record by running a matcher whose ops go straight into the build's writer
 * through a sink that counts them and checks the compressed size after each one. The sink's
 * context is a Writing, which carries the writer, the byte bound left after the record's head, the
 * stats and the caller's progress callback; both sink callbacks cast it back. A sink that returns
 * false stops the matcher, and that Stopped result becomes TooLarge. FinishExtendedRecord then
 * ends the record under the full limit.
 */
#include "tools/builder/extended_build.h"

#include <algorithm>

namespace {

struct Writing {
  ExtendedWriter* writer;
  std::int64_t limit;  // of the compressed streams' bytes; 0: none
  ExtendedBuildStats* stats;
  void (*progress)(void* context, std::int64_t done);
  void* progressContext;
};

void Progress(void* context, std::int64_t done) {
  auto* writing = static_cast<Writing*>(context);
  if (writing->progress != nullptr) {
    writing->progress(writing->progressContext, done);
  }
}

// Called by the matcher for each op. The op is compressed into the writer before the bound is
// checked, so the stats include the op that crossed it. The check sums every compressed stream so
// far and returns false once the total passes the bound.
bool TakeOp(void* context, const ExtendedOp& op) {
  auto* writing = static_cast<Writing*>(context);
  WriteExtendedOp(writing->writer, op);
  ExtendedBuildStats& stats = *writing->stats;
  stats.ops += 1;
  (op.kind == ExtendedRunKind::Copy  ? stats.copiedBytes
   : op.kind == ExtendedRunKind::Add ? stats.addedBytes
                                     : stats.literalBytes) += op.length;
  if (writing->limit == 0) {
    return true;
  }
  std::int64_t written = 0;
  for (const std::vector<std::uint8_t>& stream : writing->writer->compressed) {
    written += static_cast<std::int64_t>(stream.size());
  }
  return written <= writing->limit;
}

// The ops of a file without a source: its bytes, literal, a chunk at a time.
MatchResult LiteralOps(const ByteSource& target, const MatchSink& sink) {
  std::vector<std::uint8_t> buffer;
  // Only a file read through windows needs a buffer, and at most 1 MiB of one; a file in memory
  // hands out slices of itself.
  if (target.whole == nullptr) {
    buffer.resize(static_cast<std::size_t>(std::min<std::int64_t>(target.size, 1 << 20)));
  }
  for (std::int64_t at = 0; at < target.size;) {
    const std::int64_t step = std::min<std::int64_t>(target.size - at, 1 << 20);
    const std::uint8_t* bytes = target.whole != nullptr ? target.whole + at : buffer.data();
    if (target.whole == nullptr &&
        !target.read(target.context, at, buffer.data(), static_cast<std::int32_t>(step))) {
      return MatchResult::ReadFailed;
    }
    if (!sink.op(sink.context,
                 ExtendedOp{ExtendedRunKind::Literal, 0, static_cast<std::int32_t>(step), bytes})) {
      return MatchResult::Stopped;
    }
    at += step;
    // The progress call gets sink.context, the Writing, which is what Progress casts it to.
    if (sink.progress != nullptr) {
      sink.progress(sink.context, at);
    }
  }
  return MatchResult::Done;
}

}  // namespace

ExtendedBuildResult BuildExtendedRecord(const ExtendedRecordFields& fields,
                                        const ByteSource& source, const ByteSource& target,
                                        ExtendedMatch match, StreamCoder coder,
                                        const MatchOptions& options, std::int64_t limit,
                                        void (*progress)(void* context, std::int64_t done),
                                        void* progressContext, ExtendedWriter* writer,
                                        std::vector<std::uint8_t>* out, ExtendedBuildStats* stats) {
  *stats = ExtendedBuildStats{0, 0, 0, 0};
  const std::int64_t head = kExtendedRecordHeadSize +
                            static_cast<std::int64_t>(fields.targetName.size()) +
                            static_cast<std::int64_t>(fields.sourceName.size());
  // The head and both names count against the bound, so a bound no larger than them leaves no room
  // for any stream, and the build is not started. Example: a limit of 1000 with a 300-byte head
  // and names leaves 700 bytes for the streams.
  if (limit != 0 && limit <= head) {
    return ExtendedBuildResult::TooLarge;
  }
  Writing writing;
  writing.writer = writer;
  writing.limit = limit == 0 ? 0 : limit - head;
  writing.stats = stats;
  writing.progress = progress;
  writing.progressContext = progressContext;
  StartExtendedWriter(writer, kExtendedLevel, coder);
  // The add stream is long and mostly zeros, where level 9's longer searches cost twice
  // the time of the whole build for about 2 % of its size.
  deflateParams(&writer->streams[1], kExtendedAddLevel, Z_DEFAULT_STRATEGY);
  const MatchSink sink{&TakeOp, &Progress, &writing};
  // An empty source has nothing to match against, so it takes the literal path, as Whole does.
  const MatchResult result =
      source.size == 0 || match == ExtendedMatch::Whole ? LiteralOps(target, sink)
      : match == ExtendedMatch::InPlace                 ? MatchInPlace(source, target, sink)
                                                        : MatchMoves(source, target, options, sink);
  if (result != MatchResult::Done) {
    return result == MatchResult::Stopped ? ExtendedBuildResult::TooLarge
                                          : ExtendedBuildResult::ReadFailed;
  }
  if (FinishExtendedRecord(writer, fields, out, limit)) {
    return ExtendedBuildResult::Built;
  }
  // FinishExtendedRecord also fails when the record passes `limit`; the writer's failure code
  // tells an encoder error apart from that.
  return writer->failure != LZMA_OK ? ExtendedBuildResult::EncoderFailed
                                    : ExtendedBuildResult::TooLarge;
}
