#include "tests/reliability/hostile_packages.h"

#include <climits>
#include <cstdio>

#include "package/record_problem.h"
#include "tests/support/package_builder.h"

namespace {

constexpr std::int32_t kNewTime = 1100000000;

TestRecord Plain(const std::string& target) {
  return BlockRecord(target, PatternBytes(16, 5), kNewTime, "", {}, 0);
}

// A record that would consume the world's outside/a.dll if its name were followed:
// size and time are exactly that file's.
TestRecord Consuming(const std::string& source) {
  TestRecord record = BlockRecord("a.dll", PatternBytes(16, 6), kNewTime, "", {}, 0);
  record.source = source;
  record.sourceSize = 300;
  record.sourceTime = 1000000000;
  return record;
}

std::vector<Box> Refused(const Box& box) {
  return {box, ContinueBox()};
}

Box Broken(RecordProblem problem) {
  return BrokenRecordBox(static_cast<int>(problem));
}

HostileCase Unsafe(const std::string& name, const std::string& shown, const TestRecord& record) {
  return {name, EncodePackage({record}), Refused(UnsafeNameBox(shown)), {}, 1, false};
}

HostileCase Malformed(const std::string& name, const TestRecord& record, RecordProblem problem) {
  return {name, EncodePackage({record}), Refused(Broken(problem)), {}, 1, true};
}

}  // namespace

std::vector<HostileCase> HostileCases(const std::string& outside) {
  std::vector<HostileCase> cases;
  for (const auto& [name, target] : std::vector<std::pair<std::string, std::string>>{
           {"TargetClimbsUp", "../outside/victim"},
           {"TargetClimbsUpBackslash", "..\\outside\\victim"},
           {"TargetClimbsThroughSubfolder", "data\\..\\..\\outside\\victim"},
           {"TargetDotsAndBlanks", ". .\\outside\\victim"},
           {"TargetAbsolute", outside + "/victim"},
           {"TargetRootBackslash", "\\outside\\victim"},
           {"TargetDriveLetter", "C:\\outside\\victim"},
           {"TargetDriveRelative", "c:victim"},
           // A name that ends in a separator names a folder, never a file to write.
           {"TargetEndsInSeparator", "outside\\"},
           {"TargetEndsInSlash", "data/"},
       }) {
    cases.push_back(Unsafe(name, target, Plain(target)));
  }
  for (const auto& [name, source] : std::vector<std::pair<std::string, std::string>>{
           {"SourceClimbsUp", "../outside/a.dll"},
           {"SourceAbsolute", outside + "/a.dll"},
       }) {
    cases.push_back(Unsafe(name, source, Consuming(source)));
  }

  // 255-byte names: without a NUL in the field the record is refused; with it, written.
  TestRecord noNul = Plain("x");
  noNul.target = std::string(256, 'v');
  cases.push_back(Malformed("TargetNameWithoutNul", noNul, RecordProblem::TargetNameUnterminated));
  TestRecord sourceNoNul = Consuming(std::string(256, 's'));
  cases.push_back(
      Malformed("SourceNameWithoutNul", sourceNoNul, RecordProblem::SourceNameUnterminated));
  const std::string longest(255, 'l');
  cases.push_back({"LongestName", EncodePackage({Plain(longest)}), {}, {longest}, 1, false});

  // Only the first 100 records count; the rest would climb out and are never looked at.
  std::vector<TestRecord> many;
  std::vector<std::string> firstHundred;
  for (int i = 0; i < 150; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "r%03d.txt", i);
    if (i < 100) {
      firstHundred.push_back(name);
    }
    many.push_back(Plain(i < 100 ? std::string(name) : "../outside/victim"));
  }
  cases.push_back({"MoreThan100Records", EncodePackage(many), {}, firstHundred, 100, false});

  // Sizes near 2^31 that no op stream of the package can fill.
  TestRecord huge = Plain("huge.bin");
  huge.newSize = INT32_MAX - 50;
  cases.push_back(Malformed("NewSizeNear2GiB", huge, RecordProblem::OutputShort));
  TestRecord hugeCopy = Plain("huge.bin");
  hugeCopy.newSize = INT32_MAX;
  hugeCopy.ops = {Copy(INT32_MAX)};
  cases.push_back(
      Malformed("NewSizeNear2GiBCopied", hugeCopy, RecordProblem::CopyPastSourceCapacity));

  // Negative sizes, lengths and counts.
  TestRecord negativeSize = Plain("neg.bin");
  negativeSize.newSize = -1;
  cases.push_back(Malformed("NegativeNewSize", negativeSize, RecordProblem::NegativeNewSize));
  TestRecord negativeSource = Consuming("a.dll");
  negativeSource.sourceSize = -300;
  cases.push_back(
      Malformed("NegativeSourceSize", negativeSource, RecordProblem::NegativeSourceSize));
  TestRecord backwards = Plain("back.bin");
  backwards.overrideLength = true;
  backwards.opStreamLength = -536;  // would lead a naive scan back to the same record
  cases.push_back({"NegativeOpStreamLength",
                   EncodePackage({Plain("first.txt"), backwards}),
                   Refused(Broken(RecordProblem::NegativeOpStreamLength)),
                   {"first.txt"},
                   2,
                   true});
  TestRecord negativeLiteral = Plain("lit.bin");
  negativeLiteral.newSize = 0;
  negativeLiteral.ops = {{0, -8, PatternBytes(8, 1)}};
  cases.push_back(
      Malformed("NegativeLiteralCount", negativeLiteral, RecordProblem::NegativeLiteralCount));
  TestRecord negativeCopy = Plain("copy.txt");
  negativeCopy.newSize = 8;
  negativeCopy.ops = {Copy(-5), Literal(PatternBytes(8, 2))};
  cases.push_back(
      {"NegativeCopyCountMovesNothing", EncodePackage({negativeCopy}), {}, {"copy.txt"}, 1, false});

  // Lengths that run past the package or the op stream.
  TestRecord farEnd = Plain("far.bin");
  farEnd.overrideLength = true;
  farEnd.opStreamLength = INT32_MAX - 15;
  cases.push_back(Malformed("OpStreamLengthPastEnd", farEnd, RecordProblem::OpStreamPastEnd));
  Bytes cut = EncodePackage({Plain("first.txt")});
  const Bytes tail = PatternBytes(100, 3);
  cut.insert(cut.end(), tail.begin(), tail.end());
  cases.push_back({"TrailingBytesShorterThanAHeader",
                   cut,
                   Refused(Broken(RecordProblem::HeaderPastEnd)),
                   {"first.txt"},
                   2,
                   true});
  TestRecord literalPast = Plain("past.bin");
  literalPast.newSize = 8;
  literalPast.ops = {{0, 1000, PatternBytes(8, 4)}};
  cases.push_back(
      Malformed("LiteralPastItsStream", literalPast, RecordProblem::LiteralDataPastEnd));
  TestRecord tooMuch = Plain("much.bin");
  tooMuch.newSize = 8;
  tooMuch.ops = {Literal(PatternBytes(200, 5))};
  cases.push_back(Malformed("OutputPastTheLimit", tooMuch, RecordProblem::OutputPastLimit));
  return cases;
}

std::string HostileCaseName(std::size_t index) {
  return HostileCases("/nowhere")[index].name;
}

std::size_t HostileCaseCount() {
  return HostileCases("/nowhere").size();
}
