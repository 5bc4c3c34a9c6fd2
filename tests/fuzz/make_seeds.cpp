// Writes the seed corpus of the fuzz targets (committed under tests/fuzz/corpus/):
// small packages made with the test package builder, well-formed and broken in the
// ways the format allows, and CP932 path triples. Run again after a format change:
//   build/fuzz/make_seeds tests/fuzz/corpus
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "package/package_format.h"
#include "tests/support/package_builder.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_FOLDER\n");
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
  return 0;
}
