// Writes the seed corpus of the fuzz targets (committed under tests/fuzz/corpus/):
// small packages made with the test package builder, well-formed and broken in the
// ways the format allows, extended packages, checksum tables of both versions, and CP932
// path triples, a small program of its own with and without a patcher's resources; given
// a patcher program, patchers that carry an extended package. Run
// again after a format change:
//   build/fuzz/make_seeds tests/fuzz/corpus [build/host/tests/pe/fixtures/package_a.exe]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "package/package_format.h"
#include "package/package_resource_names.h"
#include "tests/support/extended_record_bytes.h"
#include "tests/support/package_builder.h"
#include "tools/pe/pe_resources.h"

namespace {

void Write(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(file);
}

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::vector<std::pair<std::string, Bytes>> PackageSeeds() {
  const Bytes oldBytes = PatternBytes(40, 1);
  Bytes newBytes = oldBytes;
  newBytes.resize(52, 0);
  for (std::size_t i = 8; i < 16; ++i) {
    newBytes[i] ^= 0x5A;
  }
  std::vector<std::pair<std::string, Bytes>> seeds;
  // In place, copy and literal ops, the last copy reaching past the source's end.
  seeds.push_back({"in-place", EncodePackage({BlockRecord("a.dll", newBytes, 900000000, "a.dll",
                                                          oldBytes, 800000000)})});
  // A renamed target, then a record whose source is that target, then one without a source.
  seeds.push_back({"chain", EncodePackage({BlockRecord("b.dat", PatternBytes(24, 2), 900000000,
                                                       "a.dat", PatternBytes(16, 3), 800000000),
                                           BlockRecord("c.dat", PatternBytes(20, 4), 900000000,
                                                       "b.dat", PatternBytes(24, 2), 900000000),
                                           BlockRecord("data\\new.txt", Text("fresh"), 900000000,
                                                       "", {}, 0)})});
  // Zero sizes, an empty op stream, counts of 0, a flag other than 1, a negative copy.
  TestRecord empty;
  empty.target = "empty.txt";
  TestRecord odd;
  odd.target = "odd.bin";
  odd.newSize = 8;
  odd.ops = {Literal({}), Copy(0), Copy(-5, 0xFF), Copy(8, 2)};
  seeds.push_back({"zero-counts", EncodePackage({empty, odd})});
  // Broken: a name without a NUL, a negative literal count, output short of the size.
  TestRecord unterminated;
  unterminated.target = std::string(256, 'n');
  unterminated.ops = {Literal(Text("x"))};
  unterminated.newSize = 1;
  TestRecord negative;
  negative.target = "neg.bin";
  negative.ops = {{0, -3, Text("abc")}};
  TestRecord shortOutput;
  shortOutput.target = "short.bin";
  shortOutput.newSize = 64;
  shortOutput.ops = {Literal(Text("12345678"))};
  seeds.push_back({"broken-records", EncodePackage({unterminated, negative, shortOutput})});
  // A package cut inside the second record's header.
  Bytes cut = EncodePackage({BlockRecord("x.txt", Text("abc"), 1, "", {}, 0),
                             BlockRecord("y.txt", Text("def"), 1, "", {}, 0)});
  cut.resize(cut.size() - 300);
  seeds.push_back({"truncated", cut});
  return seeds;
}

std::vector<std::pair<std::string, Bytes>> PathSeeds() {
  // folder NUL package name NUL chosen path; "\x95\x5C" is a CP932 character whose
  // second byte is a backslash.
  const std::string table = "\x95\x5C";
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"plain", std::string("/work/q/") + '\0' + "sample.dll" + '\0' + "/work/q/sample.dll"},
      {"cp932", "/w/" + table + "/" + '\0' + table + ".txt" + '\0' + "/w/" + table + "/" + table},
      {"folders", std::string("C:\\q\\") + '\0' + "data\\fonts.cfg" + '\0' + "/a/b/"},
      {"climbing", std::string("/base/") + '\0' + "data\\. .\\..\\x" + '\0' + "..\\a:b"},
  };
  std::vector<std::pair<std::string, Bytes>> seeds;
  for (const auto& text : texts) {
    seeds.push_back({text.first, Text(text.second)});
  }
  return seeds;
}

// A 4-byte length, the table, then the package: what fuzz_sums reads.
Bytes TableThenPackage(const Bytes& table, const Bytes& package) {
  Bytes input(4);
  PutInt32LE(input, 0, static_cast<std::int32_t>(table.size()));
  input.insert(input.end(), table.begin(), table.end());
  input.insert(input.end(), package.begin(), package.end());
  return input;
}

std::vector<std::pair<std::string, Bytes>> SumsSeeds() {
  const Bytes oldBytes = PatternBytes(40, 1);
  Bytes newBytes = oldBytes;
  newBytes[9] ^= 0x5A;
  const Bytes package =
      EncodePackage({BlockRecord("a.dll", newBytes, 900000000, "a.dll", oldBytes, 800000000),
                     BlockRecord("new.txt", Text("fresh"), 900000000, "", {}, 0)});
  const Bytes table =
      EncodeChecksums(package, {{true, oldBytes, newBytes}, {false, {}, Text("fresh")}});
  std::vector<std::pair<std::string, Bytes>> seeds;
  seeds.push_back({"bound", TableThenPackage(table, package)});
  // The same table before a package cut after its first record.
  RecordTable records;
  ScanPackage(package.data(), static_cast<std::int32_t>(package.size()), &records);
  const Bytes cut(package.begin(), package.begin() + records.offsets[1]);
  seeds.push_back({"cut-package", TableThenPackage(table, cut)});
  // A table of no records for no package, and a damaged one.
  seeds.push_back({"empty", TableThenPackage(EncodeChecksums({}, {}), {})});
  Bytes damaged = table;
  damaged[24] ^= 1;
  seeds.push_back({"damaged", TableThenPackage(damaged, package)});
  return seeds;
}

// A small product's extended package: a rebuild whose data moved (copies, adds, literals),
// a rebuild without a source, a folder and a retired file.
struct ExtendedSample {
  Bytes source = PatternBytes(200, 21);
  Bytes inserted = PatternBytes(24, 22);
  Bytes diff = Bytes(60, 0);
  std::vector<ExtendedOp> ops;
  std::vector<Bytes> records;
  Bytes package;
  Bytes target;

  ExtendedSample() {
    diff[5] = 1;
    ops = {{ExtendedRunKind::Literal, 0, 24, inserted.data()},
           {ExtendedRunKind::Copy, 100, 100, nullptr},
           {ExtendedRunKind::Add, 0, 60, diff.data()},
           {ExtendedRunKind::Copy, 60, 40, nullptr}};
    target = ExtendedTarget(source, ops);
    records = {RebuildRecordBytes("game.dat", static_cast<std::int32_t>(target.size()), 900000000,
                                  "game.dat", 200, 800000000, ops),
               RebuildRecordBytes("new.txt", 24, 900000000, "", 0, 0,
                                  {{ExtendedRunKind::Literal, 0, 24, inserted.data()}}),
               FolderRecordBytes("data\\lang"), RetireRecordBytes("old.dll", 300, 800000000)};
    package = ExtendedPackageBytes(records);
  }
};

Bytes Prefixed(std::uint8_t mode, const Bytes& bytes) {
  Bytes input{mode};
  input.insert(input.end(), bytes.begin(), bytes.end());
  return input;
}

std::vector<std::pair<std::string, Bytes>> ExtendedSeeds() {
  const ExtendedSample sample;
  std::vector<std::pair<std::string, Bytes>> seeds;
  // Mode 0: the bytes are an extended package.
  seeds.push_back({"well-formed", Prefixed(0, sample.package)});
  seeds.push_back({"empty", Prefixed(0, ExtendedPackageBytes({}))});
  const std::size_t second = kExtendedHeaderSize + sample.records[0].size();
  auto spoiled = [&](std::size_t at, std::int32_t value) {
    Bytes bytes = sample.package;
    PutInt32LE(bytes, at, value);
    return Prefixed(0, bytes);
  };
  seeds.push_back({"count-past-limit", spoiled(8, kExtendedRecordLimit + 1)});
  seeds.push_back({"count-past-records", spoiled(8, 5)});
  seeds.push_back({"length-that-overflows", spoiled(kExtendedHeaderSize + 28, 0x7FFFFFF0)});
  seeds.push_back({"negative-length", spoiled(second + 20, -1)});
  seeds.push_back(
      {"new-size-off-by-one",
       spoiled(kExtendedHeaderSize + 4, static_cast<std::int32_t>(sample.target.size()) + 1)});
  seeds.push_back({"source-size-short", spoiled(kExtendedHeaderSize + 12, 150)});
  Bytes trailing = sample.package;
  trailing.push_back(0);
  seeds.push_back({"trailing-byte", Prefixed(0, trailing)});
  Bytes damaged = sample.package;
  damaged[kExtendedHeaderSize + kExtendedRecordHeadSize + 16] ^= 0xFF;
  seeds.push_back({"damaged-stream", Prefixed(0, damaged)});
  // Copies past the source, a stream that inflates past its ops, one that falls short,
  // an op that is no op.
  seeds.push_back(
      {"copy-past-source",
       Prefixed(0, ExtendedPackageBytes({RebuildRecordBytes(
                       "a", 20, 1, "a", 100, 1, {{ExtendedRunKind::Copy, 90, 20, nullptr}})}))});
  seeds.push_back(
      {"stream-past-its-ops",
       Prefixed(0, ExtendedPackageBytes({RawRebuildRecordBytes("a", 8, "", 0, ExtendedOpBytes(2, 8),
                                                               {}, PatternBytes(30, 1))}))});
  seeds.push_back({"stream-short-of-its-ops",
                   Prefixed(0, ExtendedPackageBytes({RawRebuildRecordBytes(
                                   "a", 8, "b", 50, ExtendedOpBytes(1, 8, 4), Bytes(3, 0), {})}))});
  seeds.push_back({"no-op", Prefixed(0, ExtendedPackageBytes({RawRebuildRecordBytes(
                                            "a", 8, "", 0, ExtendedOpBytes(3, 8), {}, {})}))});
  // The same records with LZMA2 streams (version 3), whole and with a byte of the first
  // record's add stream changed.
  const Bytes lzma = ExtendedPackageBytes(
      {RebuildRecordBytes("game.dat", static_cast<std::int32_t>(sample.target.size()), 900000000,
                          "game.dat", 200, 800000000, sample.ops, StreamCoder::Lzma2),
       FolderRecordBytes("data\\lang")},
      3);
  seeds.push_back({"well-formed-lzma2", Prefixed(0, lzma)});
  Bytes lzmaDamaged = lzma;
  lzmaDamaged[lzmaDamaged.size() - 60] ^= 0x10;
  seeds.push_back({"damaged-lzma2", Prefixed(0, lzmaDamaged)});
  // Two LZMA2 records and a folder between them joined into one block (version 4), whole
  // and with a byte of the block's literal stream changed.
  Bytes block(kExtendedHeaderSize);
  WriteExtendedHead(3, block.data(), kExtendedBlockVersion);
  ExtendedWriter joiner;
  JoinExtendedBlock(
      {RebuildRecordBytes("game.dat", static_cast<std::int32_t>(sample.target.size()), 900000000,
                          "game.dat", 200, 800000000, sample.ops, StreamCoder::Lzma2),
       FolderRecordBytes("data\\lang"),
       RebuildRecordBytes("new.txt", 24, 900000000, "", 0, 0,
                          {{ExtendedRunKind::Literal, 0, 24, sample.inserted.data()}},
                          StreamCoder::Lzma2)},
      &joiner, &block);
  EndExtendedWriter(&joiner);
  seeds.push_back({"well-formed-block", Prefixed(0, block)});
  Bytes blockDamaged = block;
  blockDamaged[blockDamaged.size() - 80] ^= 0x10;
  seeds.push_back({"damaged-block", Prefixed(0, blockDamaged)});
  // Mode 1: the bytes choose what the writer writes. A few short ops; ops that cross a
  // chunk; every kind of record; the first byte's tens choose the coder (odd: LZMA2).
  seeds.push_back({"round-trip-short", Prefixed(1, PatternBytes(48, 23))});
  Bytes lzmaShort = PatternBytes(48, 23);
  lzmaShort[0] = 16;
  seeds.push_back({"round-trip-short-lzma2", Prefixed(1, lzmaShort)});
  // Tens of 3: LZMA2, and the records joined into a block.
  Bytes blockShort = PatternBytes(48, 23);
  blockShort[0] = 36;
  seeds.push_back({"round-trip-short-block", Prefixed(1, blockShort)});
  // Byte by byte as the round trip reads them: zlib level 6, a source of 65536 bytes, one
  // record, a rebuild of "a" from "b", its times, then four ops: 40001 literal bytes and
  // 40001 add bytes (each over a chunk), a copy of 16385 bytes, 17 literal bytes.
  // clang-format off
  const Bytes crossing = {
      6, 0x01, 0x00, 0x00,                   // level, source size
      0,                                     // one record
      0, 1,                                  // a rebuild with a source
      0, 0, 0, 1,                            // target "a", source "b"
      0x30, 0x00, 0x00, 0x00,                // source time
      0x35, 0x00, 0x00, 0x00,                // new time
      4,                                     // four ops
      0x80, 0x00, 0x9C, 0x40, 1, 0x33,       // literal, 40001 bytes of a pattern
      0x82, 0x00, 0x9C, 0x40, 0x00, 0x10, 0x00, 0, 0,  // add at 4096, 40001 zeros
      0x81, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00,        // copy from 0
      0x02, 0x00, 0x10, 2, 7};               // literal, 17 bytes
  // clang-format on
  seeds.push_back({"round-trip-chunks", Prefixed(1, crossing)});
  // Level 9, a source of 256 bytes, three records: the folder "xyz", the retired "q",
  // and a rebuild of "n" without a source from 33 and 9 literal bytes.
  // clang-format off
  const Bytes kinds = {
      9, 0x00, 0x01, 0x00, 2,
      2, 2, 23, 24, 25,
      3, 0, 16, 0x30, 0x00, 0x00, 0x00,
      0, 0, 0, 13, 0x35, 0x00, 0x00, 0x00,
      2, 0x02, 0x00, 0x20, 1, 5, 0x00, 0x00, 0x08, 0, 0};
  // clang-format on
  seeds.push_back({"round-trip-kinds", Prefixed(1, kinds)});
  return seeds;
}

// After a version 2 table: a 4-byte length, the package, the extended package.
Bytes TablePackageExtended(const Bytes& table, const Bytes& package, const Bytes& extended) {
  Bytes rest(4);
  PutInt32LE(rest, 0, static_cast<std::int32_t>(package.size()));
  rest.insert(rest.end(), package.begin(), package.end());
  rest.insert(rest.end(), extended.begin(), extended.end());
  return TableThenPackage(table, rest);
}

std::vector<std::pair<std::string, Bytes>> SumsV2Seeds() {
  const ExtendedSample sample;
  const Bytes package =
      EncodePackage({BlockRecord("new.txt", Text("fresh"), 900000000, "", {}, 0)});
  const std::vector<SumRow> rows = {{true, sample.source, sample.target},
                                    {false, {}, sample.inserted},
                                    {false, {}, {}},
                                    {true, PatternBytes(300, 25), {}}};
  const Bytes table =
      EncodeChecksumsV2(package, {{false, {}, Text("fresh")}}, sample.package, rows);
  std::vector<std::pair<std::string, Bytes>> seeds;
  seeds.push_back({"v2-bound", TablePackageExtended(table, package, sample.package)});
  Bytes other = sample.package;
  other[kExtendedHeaderSize + 8] ^= 1;
  seeds.push_back({"v2-other-extended", TablePackageExtended(table, package, other)});
  seeds.push_back({"v2-no-extended", TablePackageExtended(table, package, {})});
  return seeds;
}

// For fuzz_updpkg: a package and, from "UXPK" on, its extended package.
std::vector<std::pair<std::string, Bytes>> ToolSeeds() {
  const ExtendedSample sample;
  Bytes input = EncodePackage({BlockRecord("game.dat", PatternBytes(30, 26), 900000000, "game.dat",
                                           PatternBytes(30, 27), 800000000)});
  input.insert(input.end(), sample.package.begin(), sample.package.end());
  std::vector<std::pair<std::string, Bytes>> seeds;
  seeds.push_back({"with-extended", input});
  input.resize(input.size() - 3);
  seeds.push_back({"with-extended-cut", input});
  return seeds;
}

// What the patcher seeds carry: a one-record package, its version 2 table, and the
// extended package of the sample, which the table covers too.
struct CarriedPackages {
  ExtendedSample sample;
  Bytes package = EncodePackage({BlockRecord("new.txt", Text("fresh"), 900000000, "", {}, 0)});
  Bytes table = EncodeChecksumsV2(package, {{false, {}, Text("fresh")}}, sample.package,
                                  {{true, sample.source, sample.target},
                                   {false, {}, sample.inserted},
                                   {false, {}, {}},
                                   {true, PatternBytes(300, 25), {}}});
};

// For fuzz_patcher: the program given, carrying a package, its version 2 table and an
// extended package.
std::vector<std::pair<std::string, Bytes>> PatcherSeeds(const Bytes& program) {
  const CarriedPackages carried;
  const ExtendedSample& sample = carried.sample;
  const Bytes& package = carried.package;
  const Bytes& table = carried.table;
  std::vector<std::pair<std::string, Bytes>> seeds;
  for (const bool withTable : {true, false}) {
    std::vector<PeResourceEdit> edits = {
        {PeEditKind::kReplace, kPackageResourceType, kPatcherResourceName, kPatcherResourceLanguage,
         package.data(), static_cast<std::uint32_t>(package.size())},
        {PeEditKind::kPut, kExtendedResourceType, kPatcherResourceName, kPatcherResourceLanguage,
         sample.package.data(), static_cast<std::uint32_t>(sample.package.size())}};
    if (withTable) {
      edits.push_back({PeEditKind::kPut, kChecksumResourceType, kPatcherResourceName,
                       kPatcherResourceLanguage, table.data(),
                       static_cast<std::uint32_t>(table.size())});
    }
    Bytes patcher;
    if (!EditPeResources(program.data(), program.size(), edits, &patcher).ok()) {
      std::fprintf(stderr, "make_seeds: the program takes no package\n");
      std::exit(1);
    }
    seeds.push_back({withTable ? "extended-and-table" : "extended-without-table", patcher});
  }
  return seeds;
}

// For fuzz_pe: the smallest program the reader takes, written field by field (headers,
// an empty resource directory and, behind it, the base relocations that move with its
// end), so that the fuzzer spends its time on the headers and the resource tree and not
// on a real program's code. Then the same program carrying what a patcher carries.
Bytes SmallProgram() {
  Bytes file(0x600, 0);
  const auto put16 = [&](std::size_t at, std::uint16_t value) {
    file[at] = static_cast<std::uint8_t>(value);
    file[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    put16(at, static_cast<std::uint16_t>(value));
    put16(at + 2, static_cast<std::uint16_t>(value >> 16));
  };
  file[0] = 'M';
  file[1] = 'Z';
  put32(0x3C, 0x40);
  file[0x40] = 'P';
  file[0x41] = 'E';
  const std::size_t coff = 0x44;
  put16(coff, 0x14C);
  put16(coff + 2, 2);
  put16(coff + 16, 0xE0);
  put16(coff + 18, 0x0102);
  const std::size_t optional = coff + 20;
  put16(optional, 0x10B);
  put32(optional + 32, 0x1000);
  put32(optional + 36, 0x200);
  put32(optional + 56, 0x3000);
  put32(optional + 60, 0x200);
  put32(optional + 92, 16);
  put32(optional + 96 + 8 * 2, 0x1000);
  put32(optional + 96 + 8 * 2 + 4, 16);
  put32(optional + 96 + 8 * 5, 0x2000);
  put32(optional + 96 + 8 * 5 + 4, 8);
  struct Section {
    const char* name;
    std::uint32_t virtualSize, virtualAddress, rawSize, rawPointer, characteristics;
  };
  std::size_t at = optional + 0xE0;
  for (const Section& section : {Section{".rsrc", 16, 0x1000, 0x200, 0x200, 0x40000040},
                                 Section{".reloc", 8, 0x2000, 0x200, 0x400, 0x42000040}}) {
    for (std::size_t i = 0; section.name[i] != '\0'; ++i) {
      file[at + i] = static_cast<std::uint8_t>(section.name[i]);
    }
    put32(at + 8, section.virtualSize);
    put32(at + 12, section.virtualAddress);
    put32(at + 16, section.rawSize);
    put32(at + 20, section.rawPointer);
    put32(at + 36, section.characteristics);
    at += 40;
  }
  put32(0x400, 0x1000);
  put32(0x404, 8);
  return file;
}

std::vector<std::pair<std::string, Bytes>> SmallProgramSeeds() {
  const CarriedPackages packages;
  const ExtendedSample& sample = packages.sample;
  const Bytes& package = packages.package;
  const Bytes& table = packages.table;
  const Bytes program = SmallProgram();
  const Bytes title = Text("Small product");
  const auto edit = [](const char* type, const Bytes& bytes) {
    return PeResourceEdit{PeEditKind::kPut,     type,
                          kPatcherResourceName, kPatcherResourceLanguage,
                          bytes.data(),         static_cast<std::uint32_t>(bytes.size())};
  };
  std::vector<std::pair<std::string, Bytes>> seeds = {{"small-program", program}};
  const std::vector<std::pair<std::string, std::vector<PeResourceEdit>>> carried = {
      {"small-patcher", {edit(kPackageResourceType, package)}},
      {"small-patcher-whole",
       {edit(kPackageResourceType, package), edit(kChecksumResourceType, table),
        edit(kExtendedResourceType, sample.package), edit(kTitleResourceType, title)}}};
  for (const auto& [name, edits] : carried) {
    Bytes patcher;
    if (!EditPeResources(program.data(), program.size(), edits, &patcher).ok()) {
      std::fprintf(stderr, "make_seeds: the small program takes no resources\n");
      std::exit(1);
    }
    seeds.push_back({name, patcher});
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_FOLDER [PATCHER.exe]\n");
    return 64;
  }
  const std::string corpus = argv[1];
  for (const auto& seed : PackageSeeds()) {
    Write(corpus + "/fuzz_package/" + seed.first, seed.second);
  }
  for (const auto& seed : PathSeeds()) {
    Write(corpus + "/fuzz_paths/" + seed.first, seed.second);
  }
  for (const auto& seed : SumsSeeds()) {
    Write(corpus + "/fuzz_sums/" + seed.first, seed.second);
  }
  for (const auto& seed : SumsV2Seeds()) {
    Write(corpus + "/fuzz_sums/" + seed.first, seed.second);
  }
  for (const auto& seed : ExtendedSeeds()) {
    Write(corpus + "/fuzz_extended/" + seed.first, seed.second);
  }
  for (const auto& seed : ToolSeeds()) {
    Write(corpus + "/fuzz_updpkg/" + seed.first, seed.second);
  }
  for (const auto& seed : SmallProgramSeeds()) {
    Write(corpus + "/fuzz_pe/" + seed.first, seed.second);
  }
  // list and check read what fuzz_updpkg's commands read.
  for (const auto& seed : ToolSeeds()) {
    Write(corpus + "/fuzz_listing/" + seed.first, seed.second);
  }
  if (argc == 3) {
    for (const auto& seed : PatcherSeeds(ReadFileBytes(argv[2]))) {
      Write(corpus + "/fuzz_patcher/" + seed.first, seed.second);
    }
  }
  return 0;
}
