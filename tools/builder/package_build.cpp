#include "tools/builder/package_build.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "package/apply_delta.h"
#include "package/checksum_table.h"
#include "package/names.h"
#include "package/package_format.h"
#include "tools/builder/build_checksums.h"
#include "tools/builder/build_plan.h"
#include "tools/builder/extended_build.h"
#include "tools/builder/extended_output.h"
#include "tools/builder/name_encoding.h"
#include "tools/builder/positional_stream.h"
#include "tools/builder/record_header.h"
#include "tools/builder/tool_files.h"

namespace {

// Sizes, counts and offsets in a package are signed 32-bit: no file and no package
// may reach 2 GiB.
constexpr std::int64_t kSizeLimit = std::int64_t{1} << 31;

std::string NormaliseName(const std::string& name) {
  std::string result = name;
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (Cp932LeadByte(static_cast<unsigned char>(result[i])) && i + 1 < result.size()) {
      ++i;
    } else if (result[i] == '/') {
      result[i] = '\\';
    }
  }
  return result;
}

// A name Windows cannot hold as a file: the restorer would refuse its record, so no
// package is made with it. The message names the file to rename and the rule it breaks.
bool CheckWindowsHolds(const std::string& folder, const std::string& name, std::string* error) {
  if (CheckWindowsName(name.c_str(), Cp932LeadByte).problem == WindowsNameProblem::None) {
    return true;
  }
  *error = WindowsNameRefusalText(folder, name);
  return false;
}

bool CheckReadable(const std::string& folder, const FoundFile& file, std::string* error) {
  if (file.size >= kSizeLimit) {
    *error = JoinHostPath(folder, file.name) + " holds " + std::to_string(file.size) +
             " bytes; a package cannot hold files of 2 GiB or more";
    return false;
  }
  return true;
}

bool CheckRecordFields(const BuildOptions& options, const Planned& planned, std::string* error) {
  const std::string& target = planned.target->name;
  for (const std::string* name : {&target, planned.source ? &planned.source->name : nullptr}) {
    if (name == nullptr) {
      continue;
    }
    if (name->size() > kNameFieldSize - 1) {
      *error = "the name " + TerminalName(*name) + " has " + std::to_string(name->size()) +
               " bytes; a package holds names of at most 255 bytes";
      return false;
    }
    if (!IsSafeRelativeName(name->c_str(), Cp932LeadByte)) {
      *error = "the name " + TerminalName(*name) +
               " would not be accepted by the restorer (a drive, a colon or a "
               "'..' component)";
      return false;
    }
  }
  if (!CheckWindowsHolds(options.newDir, target, error) ||
      (planned.source != nullptr &&
       !CheckWindowsHolds(options.oldDir, planned.source->name, error))) {
    return false;
  }
  auto timeProblem = [&](const std::string& folder, const FoundFile& file) {
    *error = "the modification time of " + JoinHostPath(folder, file.name) + " (" +
             std::to_string(file.modifiedTime) +
             ") does not fit a package time stamp (signed 32-bit seconds since 1970, "
             "1901-12-13 to 2038-01-19)";
    return false;
  };
  if (!FitsTime(planned.target->modifiedTime)) {
    return timeProblem(options.newDir, *planned.target);
  }
  if (planned.source != nullptr && !FitsTime(planned.source->modifiedTime)) {
    return timeProblem(options.oldDir, *planned.source);
  }
  return true;
}

// Progress of one pass over a file, as a share of the file's bytes: the positional
// compare is a quarter of the work where the matcher follows it.
struct ProgressRelay {
  const BuildProgress& progress;
  std::int64_t base;   // bytes of the files before this one
  std::int64_t size;   // of this file
  std::int64_t from;   // where this pass begins, in bytes of this file
  std::int64_t share;  // and how many it covers
  static void OnDelta(void* context, std::int64_t done) {
    auto* relay = static_cast<ProgressRelay*>(context);
    if (relay->progress.onProgress != nullptr) {
      const std::int64_t part = relay->size == 0 ? relay->share : done * relay->share / relay->size;
      relay->progress.onProgress(relay->progress.context, relay->base + relay->from + part);
    }
  }
  void Pass(std::int64_t passFrom, std::int64_t passShare) {
    from = passFrom;
    share = passShare;
  }
};

// A positional record tries the extended form where it gives at least this share of its
// bytes literally (1/32): a file changed in place gives almost none, and keeps its
// positional record without the matcher's time.
bool DataMoved(const OpStreamStats& stats, std::int64_t newSize) {
  return stats.literalBytes * 32 >= newSize;
}
// The extended record is kept where it is at most this share of the positional one (9/10).
std::int64_t ExtendedBound(std::int64_t positionalSize) {
  return positionalSize * 9 / 10;
}

BuiltRecord NewBuiltRecord(const std::string& target, const std::string& source,
                           std::int64_t newSize, bool timeOnly) {
  BuiltRecord built;
  built.target = target;
  built.source = source;
  built.newSize = newSize;
  built.stats = OpStreamStats{0, 0, 0};
  built.timeOnly = timeOnly;
  built.sourceCrc = 0;
  built.targetCrc = 0;
  return built;
}

std::vector<std::uint8_t> NameBytes(const std::string& name) {
  return std::vector<std::uint8_t>(name.begin(), name.end());
}

// The state of a build across its records.
struct Writing {
  const BuildOptions& options;
  OutputFile* output;
  ExtendedOutput* extended;
  BuildReport* report;
  // Windows keys of the names that records of the extended package read or write: a
  // later record touching one of them must follow it there, or the restore order, which
  // puts the extended package after the fixed one, would turn theirs round.
  std::set<std::string> extendedNames;
  std::set<std::string> newFolderKeys;
  std::vector<std::uint8_t> stream;
  std::vector<std::uint8_t> record;
  // One for the whole build: its deflaters cost more to set up than a small file's record.
  ExtendedWriter writer;
  ~Writing() { EndExtendedWriter(&writer); }
};

// The positional record of a file: the stream in `stream`, or, for a file read through
// windows whose stream is too large to keep, measured only (written later by a second
// pass).
struct Positional {
  std::int64_t streamLength;
  OpStreamStats stats;
  bool kept;
  bool summed;  // the CRCs below are the files'
  std::uint32_t targetCrc;
  std::uint32_t sourceCrc;
};

bool WriteFixedBytes(void* context, const std::uint8_t* bytes, std::size_t length) {
  auto* w = static_cast<Writing*>(context);
  std::string ignored;
  if (!WriteOutput(w->output, bytes, length, &ignored)) {
    return false;
  }
  w->report->packageCrc = Crc32(w->report->packageCrc, bytes, static_cast<std::int64_t>(length));
  return true;
}

// A positional stream kept in memory is at most this large for a file read through windows.
constexpr std::int64_t kKeptStreamLimit = std::int64_t{16} << 20;

bool MakePositional(Writing* w, const Planned& planned, const BuildFile& target,
                    const BuildFile* source, ProgressRelay* relay, Positional* positional) {
  const DeltaProgress deltaProgress{&ProgressRelay::OnDelta, relay};
  const bool hasSource = source != nullptr;
  if (target.bytes != nullptr && (!hasSource || source->bytes != nullptr)) {
    const DeltaInput input{target.bytes.get(), planned.target->size,
                           hasSource ? source->bytes.get() : nullptr,
                           hasSource ? planned.source->size : 0, hasSource};
    if (w->options.blockSize == 1) {
      BuildByteOps(input, deltaProgress, &w->stream);
    } else {
      BuildBlockOps(input, deltaProgress, &w->stream);
    }
    positional->streamLength = static_cast<std::int64_t>(w->stream.size());
    positional->stats = CountOps(w->stream.data(), positional->streamLength);
    positional->kept = true;
    return true;
  }
  const PositionalSources sources{target.source, hasSource ? source->source : ByteSource{},
                                  hasSource, w->options.blockSize};
  PositionalMeasure measure;
  MeasurePositionalOps(sources, kKeptStreamLimit, deltaProgress, &measure);
  if (measure.failed) {
    w->report->error = "cannot read " + TerminalName(planned.target->name) +
                       " or its source (it changed while being read?)";
    return false;
  }
  positional->streamLength = measure.streamLength;
  positional->stats = measure.stats;
  positional->kept = measure.kept;
  positional->summed = true;
  positional->targetCrc = measure.targetCrc;
  positional->sourceCrc = measure.sourceCrc;
  w->stream.swap(measure.stream);
  return true;
}

bool WritePositional(Writing* w, const Planned& planned, const BuildFile& target,
                     const BuildFile* source, const Positional& positional) {
  BuildReport& report = *w->report;
  const RecordFields fields{
      planned.target->name,
      static_cast<std::int32_t>(planned.target->size),
      static_cast<std::int32_t>(planned.target->modifiedTime),
      planned.source ? planned.source->name : std::string(),
      planned.source ? static_cast<std::int32_t>(planned.source->size) : 0,
      planned.source ? static_cast<std::int32_t>(planned.source->modifiedTime) : 0,
      static_cast<std::int32_t>(positional.streamLength)};
  if (positional.kept) {
    // The same test the restorer makes before it touches a file: a record that fails it
    // is a fault of this tool, never something to ship.
    const SourceImage image{
        nullptr, planned.source ? planned.source->size + kSourceImageMargin : kSourceImageMargin};
    const DeltaResult check = ApplyDelta(w->stream.data(), fields.opStreamLength, image,
                                         TargetImage{nullptr, fields.newSize});
    if (check.problem != RecordProblem::None) {
      report.error = "internal error: the record for " + TerminalName(planned.target->name) +
                     " is malformed (" + DescribeRecordProblem(check.problem) + ")";
      return false;
    }
  }
  std::uint8_t header[kRecordHeaderSize];
  EncodeRecordHeader(fields, header);
  if (!WriteFixedBytes(w, header, sizeof header)) {
    report.error = "cannot write " + w->output->temporaryPath + ": " + LastErrorText();
    return false;
  }
  const bool written =
      positional.kept
          ? WriteFixedBytes(w, w->stream.data(), w->stream.size())
          : StreamPositionalOps(
                PositionalSources{target.source, source != nullptr ? source->source : ByteSource{},
                                  source != nullptr, w->options.blockSize},
                &WriteFixedBytes, w);
  if (!written) {
    report.error = "cannot write the record for " + TerminalName(planned.target->name) + ": " +
                   LastErrorText();
    return false;
  }
  report.packageSize += kRecordHeaderSize + positional.streamLength;
  return true;
}

// Builds the extended record of a file into `w->record`; `bound` 0: whatever its size.
// False with `*tooLarge` when it came out above the bound.
bool MakeExtended(Writing* w, const Planned& planned, const BuildFile& target,
                  const BuildFile* source, ExtendedMatch match, std::int64_t bound,
                  ProgressRelay* relay, bool* tooLarge, ExtendedBuildStats* stats) {
  *tooLarge = false;
  const ExtendedRecordFields fields{
      ExtendedKind::Rebuild,
      NameBytes(planned.target->name),
      planned.source ? NameBytes(planned.source->name) : std::vector<std::uint8_t>(),
      static_cast<std::int32_t>(planned.target->size),
      static_cast<std::int32_t>(planned.target->modifiedTime),
      planned.source ? static_cast<std::int32_t>(planned.source->size) : 0,
      planned.source ? static_cast<std::int32_t>(planned.source->modifiedTime) : 0};
  StartRecordBuffer(&w->record);
  const ByteSource empty = MemorySource(nullptr, 0);
  const ExtendedBuildResult result = BuildExtendedRecord(
      fields, source != nullptr ? source->source : empty, target.source, match, w->options.coder,
      MatchOptions{}, bound, &ProgressRelay::OnDelta, relay, &w->writer, &w->record, stats);
  if (result == ExtendedBuildResult::ReadFailed) {
    w->report->error = "cannot read " + TerminalName(planned.target->name) +
                       " or its source (it changed while being read?)";
    return false;
  }
  if (result == ExtendedBuildResult::EncoderFailed) {
    w->report->error =
        "cannot compress the record of " + TerminalName(planned.target->name) + ": " +
        (w->writer.failure == LZMA_MEM_ERROR
             ? std::string("out of memory")
             : "the LZMA2 encoder failed (code " + std::to_string(w->writer.failure) + ")");
    return false;
  }
  *tooLarge = result == ExtendedBuildResult::TooLarge;
  return !*tooLarge;
}

std::string NamesKey(const std::string& name) {
  return WindowsNameKey(name);
}

bool InNewFolder(const Writing& w, const std::string& name) {
  for (const std::size_t at : FolderSeparators(name)) {
    if (w.newFolderKeys.count(WindowsNameKey(name.substr(0, at))) != 0) {
      return true;
    }
  }
  return false;
}

// Why a record must go into the extended package whatever its size; empty: it need not.
std::string ForcedReason(const Writing& w, const Planned& planned) {
  if (w.options.fixedOnly) {
    return "";
  }
  if (InNewFolder(w, planned.target->name)) {
    return "its folder is new";
  }
  if (w.extendedNames.count(NamesKey(planned.target->name)) != 0 ||
      (planned.source != nullptr && w.extendedNames.count(NamesKey(planned.source->name)) != 0)) {
    return "after an extended record of the same name";
  }
  if (static_cast<std::int32_t>(w.report->records.size()) == kMaxRecords) {
    return "past the 100 records of the fixed package";
  }
  return "";
}

// A record that makes a folder (MakeFolder) or removes one the release drops
// (RemoveFolder): a name alone, no data.
bool AppendFolderRecord(Writing* w, const std::string& folder, ExtendedKind kind) {
  const ExtendedRecordFields fields{kind, NameBytes(folder), {}, 0, 0, 0, 0};
  StartRecordBuffer(&w->record);
  AppendExtendedRecord(fields, {}, kExtendedLevel, &w->record);
  if (!AppendCheckedRecord(w->extended, &w->record, nullptr, nullptr, &w->report->error)) {
    return false;
  }
  BuiltRecord built = NewBuiltRecord(folder, "", 0, false);
  built.extended = true;
  built.kind = kind;
  built.size = static_cast<std::int64_t>(w->record.size()) - kExtendedHeaderSize;
  if (kind == ExtendedKind::MakeFolder) {
    built.reason = "makes the folder";
    w->extendedNames.insert(NamesKey(folder));
  } else {
    built.reason = "drops the folder once it is empty";
  }
  w->report->extended.push_back(built);
  return true;
}

bool AppendRetireRecord(Writing* w, const FoundFile& file) {
  BuildFile bytes;
  std::uint32_t crc = 0;
  if (!OpenBuildFile(JoinHostPath(w->options.oldDir, file.name), file.size,
                     w->options.wholeFileLimit, &bytes, &w->report->error)) {
    return false;
  }
  if (!SourceCrc(bytes.source, &crc)) {
    w->report->error = "cannot read " + JoinHostPath(w->options.oldDir, file.name) +
                       " (it changed while being read?)";
    return false;
  }
  if (!FitsTime(file.modifiedTime)) {
    w->report->error = "the modification time of " + JoinHostPath(w->options.oldDir, file.name) +
                       " (" + std::to_string(file.modifiedTime) +
                       ") does not fit a package time stamp (signed 32-bit seconds since 1970, "
                       "1901-12-13 to 2038-01-19)";
    return false;
  }
  const ExtendedRecordFields fields{ExtendedKind::RetireFile,
                                    {},
                                    NameBytes(file.name),
                                    0,
                                    0,
                                    static_cast<std::int32_t>(file.size),
                                    static_cast<std::int32_t>(file.modifiedTime)};
  StartRecordBuffer(&w->record);
  AppendExtendedRecord(fields, {}, kExtendedLevel, &w->record);
  if (!AppendCheckedRecord(w->extended, &w->record, nullptr, nullptr, &w->report->error)) {
    return false;
  }
  BuiltRecord built = NewBuiltRecord("", file.name, 0, false);
  built.sourceCrc = crc;
  built.extended = true;
  built.kind = ExtendedKind::RetireFile;
  built.size = static_cast<std::int64_t>(w->record.size()) - kExtendedHeaderSize;
  built.reason = "retires the file";
  w->report->extended.push_back(built);
  return true;
}

// One file's record: skipped when nothing changed, else positional or extended.
bool WriteRecord(Writing* w, const Planned& planned, const BuildProgress& progress) {
  const BuildOptions& options = w->options;
  BuildReport& report = *w->report;
  const FoundFile& target = *planned.target;
  BuildFile newFile;
  BuildFile oldFile;
  if (!OpenBuildFile(JoinHostPath(options.newDir, target.name), target.size, options.wholeFileLimit,
                     &newFile, &report.error)) {
    return false;
  }
  if (planned.source != nullptr &&
      !OpenBuildFile(JoinHostPath(options.oldDir, planned.source->name), planned.source->size,
                     options.wholeFileLimit, &oldFile, &report.error)) {
    return false;
  }
  const BuildFile* source = planned.source != nullptr ? &oldFile : nullptr;
  ProgressRelay relay{progress, report.newBytes, target.size, 0, target.size};
  report.newBytes += target.size;
  // A file that is the same under the same name needs no record, unless its time
  // changed: left alone, the restored folder would keep the old time, and the next
  // patch, built against the new version, would question the file.
  bool failed = false;
  const bool sameBytes = !planned.mapped && source != nullptr &&
                         SameSourceBytes(newFile.source, oldFile.source, &failed);
  if (failed) {
    report.error = "cannot read " + TerminalName(target.name) +
                   " or its source (it changed while being read?)";
    return false;
  }
  const bool timeOnly = sameBytes && planned.source->modifiedTime != target.modifiedTime;
  if (sameBytes && (!timeOnly || options.skipTimeOnly)) {
    ProgressRelay::OnDelta(&relay, target.size);
    return true;
  }
  if (!CheckRecordFields(options, planned, &report.error)) {
    return false;
  }
  BuiltRecord built = NewBuiltRecord(
      target.name, planned.source ? planned.source->name : std::string(), target.size, timeOnly);
  const std::string forced = ForcedReason(*w, planned);
  if (options.fixedOnly && static_cast<std::int32_t>(report.records.size()) == kMaxRecords) {
    report.error =
        "more than 100 records would be needed (the restorer uses only the first "
        "100); split the update into several packages";
    return false;
  }
  Positional positional{0, OpStreamStats{0, 0, 0}, false, false, 0, 0};
  bool extended = false;
  ExtendedBuildStats extendedStats{0, 0, 0, 0};
  if (!forced.empty()) {
    bool tooLarge = false;
    if (!MakeExtended(w, planned, newFile, source, ExtendedMatch::Moves, 0, &relay, &tooLarge,
                      &extendedStats)) {
      return false;
    }
    extended = true;
    built.reason = forced;
  } else {
    const bool tryExtended = !options.fixedOnly;
    relay.Pass(0, tryExtended ? target.size / 4 : target.size);
    if (!MakePositional(w, planned, newFile, source, &relay, &positional)) {
      return false;
    }
    built.stats = positional.stats;
    if (positional.summed) {
      built.targetCrc = positional.targetCrc;
      built.sourceCrc = positional.sourceCrc;
    }
    built.positionalSize = kRecordHeaderSize + positional.streamLength;
    if (tryExtended) {
      // Where data moved the matcher looks for it; a file changed in place needs no
      // search, only its positional ops compressed, which costs no more than the compare.
      const bool moved = source != nullptr && DataMoved(positional.stats, target.size);
      relay.Pass(target.size / 4, target.size - target.size / 4);
      bool tooLarge = false;
      extended = MakeExtended(
          w, planned, newFile, source, moved ? ExtendedMatch::Moves : ExtendedMatch::InPlace,
          ExtendedBound(built.positionalSize), &relay, &tooLarge, &extendedStats);
      if (!extended && !tooLarge) {
        return false;
      }
      built.reason = !extended           ? "the extended record is not smaller"
                     : source == nullptr ? "compressed"
                     : moved             ? "data moved"
                                         : "changed in place, compressed";
    } else {
      built.reason = source == nullptr ? "no source" : "changed in place";
    }
    relay.Pass(0, target.size);
    ProgressRelay::OnDelta(&relay, target.size);
  }
  // A delta that takes little from its source costs no more than the new file compressed
  // whole (a recompiled file can share nothing useful with its source): then the record
  // takes the file whole, its source still named and checked. Where the ops take half the
  // file or more from the source, the file whole is not tried: it cannot win by enough to
  // pay for compressing the whole file once more, which LZMA2 makes the dearest step.
  const std::int64_t chosen =
      extended ? static_cast<std::int64_t>(w->record.size()) - kExtendedHeaderSize
               : built.positionalSize;
  const bool takesLittle =
      !extended || (extendedStats.copiedBytes + extendedStats.addedBytes) * 2 < target.size;
  // (A bound of 0 would be none; a record of a byte is beaten by nothing.)
  if (!options.fixedOnly && source != nullptr && chosen > 1 && takesLittle) {
    std::vector<std::uint8_t> kept;
    kept.swap(w->record);
    ExtendedBuildStats wholeStats{0, 0, 0, 0};
    bool tooLarge = false;
    // The progress stays where the passes above left it: this one is cut short as soon as
    // it is no better.
    relay.Pass(target.size, 0);
    if (MakeExtended(w, planned, newFile, source, ExtendedMatch::Whole, chosen - 1, &relay,
                     &tooLarge, &wholeStats)) {
      extended = true;
      extendedStats = wholeStats;
      built.reason = "compressed whole";
    } else if (!tooLarge) {
      return false;
    } else {
      w->record.swap(kept);
    }
  }
  // A large file's positional pass summed both files as it read them.
  if (!positional.summed && ((source != nullptr && !SourceCrc(oldFile.source, &built.sourceCrc)) ||
                             !SourceCrc(newFile.source, &built.targetCrc))) {
    report.error = "cannot read " + TerminalName(target.name) +
                   " or its source (it changed while being read?)";
    return false;
  }
  if (extended) {
    if (!AppendCheckedRecord(w->extended, &w->record, source != nullptr ? &oldFile.source : nullptr,
                             &newFile.source, &report.error)) {
      return false;
    }
    built.extended = true;
    built.extendedCopied = extendedStats.copiedBytes;
    built.size = static_cast<std::int64_t>(w->record.size()) - kExtendedHeaderSize;
    w->extendedNames.insert(NamesKey(target.name));
    if (planned.source != nullptr) {
      w->extendedNames.insert(NamesKey(planned.source->name));
    }
    report.extended.push_back(built);
    return true;
  }
  if (report.packageSize + built.positionalSize >= kSizeLimit) {
    report.error = "the package would reach 2 GiB, more than a package can hold (at " +
                   TerminalName(target.name) + ")";
    return false;
  }
  if (!WritePositional(w, planned, newFile, source, positional)) {
    return false;
  }
  built.size = built.positionalSize;
  report.records.push_back(built);
  return true;
}

bool WriteAllRecords(Writing* wp, const std::vector<Planned>& plan, const FolderPlan& folders,
                     const BuildProgress& progress);

// Makes the records into `output` and `extended`; the caller commits or discards them.
bool WriteRecords(const BuildOptions& options, const std::vector<Planned>& plan,
                  const FolderPlan& folders, const BuildProgress& progress, OutputFile* output,
                  ExtendedOutput* extended, BuildReport* report) {
  Writing w{options, output, extended, report, {}, {}, {}, {}, {}};
  // Small records join blocks through the build's own encoder, flushed before it goes.
  extended->joiner = options.coder == StreamCoder::Lzma2 ? &w.writer : nullptr;
  const bool written = WriteAllRecords(&w, plan, folders, progress) &&
                       (!extended->begun || FlushExtendedBlock(extended, &report->error));
  extended->joiner = nullptr;
  return written;
}

bool WriteAllRecords(Writing* wp, const std::vector<Planned>& plan, const FolderPlan& folders,
                     const BuildProgress& progress) {
  Writing& w = *wp;
  BuildReport* report = w.report;
  for (const std::string& folder : folders.newFolders) {
    w.newFolderKeys.insert(WindowsNameKey(folder));
    if (!AppendFolderRecord(&w, folder, ExtendedKind::MakeFolder)) {
      return false;
    }
  }
  for (const Planned& planned : plan) {
    if (progress.cancelled != nullptr && progress.cancelled(progress.context)) {
      report->error = "cancelled";
      return false;
    }
    if (!WriteRecord(&w, planned, progress)) {
      return false;
    }
  }
  for (const FoundFile* file : folders.retired) {
    if (!AppendRetireRecord(&w, *file)) {
      return false;
    }
  }
  for (const std::string& folder : folders.droppedFolders) {
    if (!AppendFolderRecord(&w, folder, ExtendedKind::RemoveFolder)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseNameMap(const std::string& text, NameMap* map, std::string* error) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size() ||
      text.find('=', equals + 1) != std::string::npos) {
    *error = "--map takes OLD_NAME=NEW_NAME, not '" + text + "'";
    return false;
  }
  // Given in the terminal's encoding; the separators are found once the names are in
  // code page 932, like the names of the folders they are matched with.
  const std::string parts[2] = {text.substr(0, equals), text.substr(equals + 1)};
  std::string* names[2] = {&map->oldName, &map->newName};
  for (int i = 0; i < 2; ++i) {
    std::string converted;
    if (!ConvertName(parts[i], NameCharset::Folder, NameCharset::Package, &converted)) {
      *error = "--map: the name " + parts[i] + " has no form in code page 932";
      return false;
    }
    *names[i] = NormaliseName(converted);
  }
  return true;
}

namespace {

// The refusals of a build before any record is made. The first one is the build's error;
// the checks go on past it only to list more refused names, so that whatever they would
// say after it (a later error, a warning) is not told.
struct Refusing {
  const BuildOptions& options;
  BuildReport* report;
  std::string laterError;
  std::vector<std::string> laterWarnings;
  std::set<std::tuple<bool, std::string, NameRefusal>> listed;

  bool Refused() const { return !report->error.empty(); }
  std::string* Error() { return Refused() ? &laterError : &report->error; }
  std::vector<std::string>* Warnings() { return Refused() ? &laterWarnings : &report->warnings; }
  void List(RefusedName name) {
    if (listed.emplace(name.inNew, name.name, name.kind).second) {
      report->refused.push_back(std::move(name));
    }
  }
};

// The walk refuses the names it cannot take by the name alone, in either folder, whether
// the file changed or not: a name Windows cannot hold is none of a product's files there,
// and a file Windows reaches by no name cannot be read there to be compared.
bool WalkListing(Refusing* r, bool inNew, std::vector<FoundFile>* list,
                 std::vector<std::string>* folders) {
  std::vector<WalkRefusal> refused;
  const bool walked = WalkFolder(inNew ? r->options.newDir : r->options.oldDir, list, r->Warnings(),
                                 r->Error(), &refused, folders);
  for (const WalkRefusal& name : refused) {
    if (name.problem == WindowsNameProblem::None) {
      r->List({inNew, name.name, NameRefusal::NoPackageForm, WindowsNameProblem::None, "", ""});
    } else {
      r->List({inNew, name.name, NameRefusal::WindowsCannotHold, name.problem,
               DescribeWindowsNameProblem(name.problem), ""});
    }
  }
  // A walk that only met refused names listed the rest of the folder.
  return walked || !refused.empty();
}

void ListTwins(Refusing* r, bool inNew, const std::vector<FoundFile>& list) {
  std::vector<WindowsTwins> twins;
  CheckNoWindowsTwins(inNew ? r->options.newDir : r->options.oldDir, list, r->Error(), &twins);
  for (const WindowsTwins& pair : twins) {
    r->List({inNew, pair.second, NameRefusal::WindowsTwin, WindowsNameProblem::None,
             "names are compared without regard to case", pair.first});
  }
}

}  // namespace

BuildReport BuildPackage(const BuildOptions& options, const BuildProgress& progress) {
  BuildReport report{};
  Refusing r{options, &report, {}, {}, {}};
  std::vector<FoundFile> oldList;
  std::vector<FoundFile> newList;
  std::vector<std::string> oldFolders;
  std::vector<std::string> newFolders;
  if (!WalkListing(&r, false, &oldList, &oldFolders) ||
      !WalkListing(&r, true, &newList, &newFolders)) {
    return report;
  }
  if (!r.Refused()) {
    FoundFile existing;
    if (StatHostFile(options.output, &existing)) {
      for (const auto* list : {&oldList, &newList}) {
        for (const FoundFile& file : *list) {
          if (SameFile(file.identity, existing.identity)) {
            report.error = "refusing to write the package over " + options.output +
                           ": it is one of the input files (" + file.name + ")";
            return report;
          }
        }
      }
    }
  }
  ListTwins(&r, false, oldList);
  ListTwins(&r, true, newList);
  const FileIndex oldFiles = IndexFiles(oldList);
  const FileIndex newFiles = IndexFiles(newList);
  std::vector<Planned> plan;
  FolderPlan folders;
  if (!PlanRecords(options, oldFiles, newFiles, FolderReader(options), &plan, &folders,
                   r.Warnings(), r.Error())) {
    return report;
  }
  // An empty folder is a part of a release too: made where it is new, and a folder the
  // release drops goes (the extended package only; a fixed package makes no folders).
  if (!options.fixedOnly) {
    PlanFolderChanges(oldFolders, newFolders, &folders);
  }
  // Refusals that need no file contents come before any reading.
  std::int64_t total = 0;
  std::int32_t surely = 0;
  for (const Planned& planned : plan) {
    CheckReadable(options.newDir, *planned.target, r.Error());
    if (planned.source != nullptr) {
      CheckReadable(options.oldDir, *planned.source, r.Error());
    }
    total += planned.target->size;
    if (planned.mapped || planned.source == nullptr ||
        planned.source->size != planned.target->size) {
      surely += 1;
    }
  }
  if (r.Refused()) {
    return report;
  }
  // Without the extended package the records past the hundredth have nowhere to go.
  if (options.fixedOnly && surely > kMaxRecords) {
    report.error = "more than 100 records would be needed (" + std::to_string(surely) +
                   " files are new or changed in size; the restorer uses only the first 100); "
                   "split the update into several packages";
    return report;
  }
  if (progress.onStart != nullptr) {
    progress.onStart(progress.context, total);
  }
  OutputFile output;
  if (!BeginOutput(options.output, &output, &report.error)) {
    return report;
  }
  ExtendedOutput extended;
  if (!options.fixedOnly &&
      !BeginExtendedOutput(
          options.extendedOutput.empty() ? options.output + ".ext" : options.extendedOutput,
          &extended, &report.error)) {
    DiscardOutput(&output);
    return report;
  }
  // Whatever fails from here on leaves none of the files.
  auto refuse = [&](OutputFile* more) {
    DiscardOutput(&output);
    if (extended.begun) {
      DiscardOutput(&extended.file);
    }
    if (more != nullptr) {
      DiscardOutput(more);
    }
    report.records.clear();
    report.extended.clear();
    return report;
  };
  if (!WriteRecords(options, plan, folders, progress, &output, &extended, &report)) {
    return refuse(nullptr);
  }
  if (extended.begun && extended.count == 0) {
    DiscardOutput(&extended.file);
    extended.begun = false;
  } else if (extended.begun) {
    if (!FinishExtendedOutput(&extended, &report.extendedCrc, &report.error)) {
      extended.begun = false;
      return refuse(nullptr);
    }
    report.extendedSize = extended.size;
    report.joinedRecords = extended.joinedRecords;
    report.blocks = extended.blocks;
    report.blockSaving = extended.blockSaving;
  }
  // The extended package and the table are complete on disk before the package takes its
  // name, and renamed right after it: a refusal or a failure before that leaves none.
  OutputFile sums;
  if (!options.sumsOutput.empty()) {
    const std::vector<std::uint8_t> table = ChecksumTableBytes(ChecksumsOfBuild(report));
    if (!WriteTemporaryOutput(options.sumsOutput, table.data(), table.size(), &sums,
                              &report.error)) {
      return refuse(nullptr);
    }
  }
  const bool hasSums = !options.sumsOutput.empty();
  if (!CommitOutput(&output, &report.error)) {
    if (extended.begun) {
      DiscardOutput(&extended.file);
    }
    if (hasSums) {
      DiscardOutput(&sums);
    }
    report.records.clear();
    report.extended.clear();
    return report;
  }
  if (extended.begun && !PlaceOutput(&extended.file, &report.error)) {
    if (hasSums) {
      DiscardOutput(&sums);
    }
    return report;
  }
  report.ok = !hasSums || PlaceOutput(&sums, &report.error);
  return report;
}
