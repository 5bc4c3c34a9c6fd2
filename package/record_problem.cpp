#include "package/record_problem.h"

const char* DescribeRecordProblem(RecordProblem problem) {
  switch (problem) {
    case RecordProblem::None:
      return "well formed";
    case RecordProblem::HeaderPastEnd:
      return "the record header runs past the end of the package";
    case RecordProblem::NegativeOpStreamLength:
      return "the op-stream length is negative";
    case RecordProblem::OpStreamPastEnd:
      return "the op stream runs past the end of the package";
    case RecordProblem::TargetNameUnterminated:
      return "the target name has no NUL inside its 256-byte field";
    case RecordProblem::SourceNameUnterminated:
      return "the source name has no NUL inside its 256-byte field";
    case RecordProblem::EmptyTargetName:
      return "the target name is empty";
    case RecordProblem::NegativeNewSize:
      return "the new size is negative";
    case RecordProblem::NegativeSourceSize:
      return "the source size is negative";
    case RecordProblem::OpHeadPastEnd:
      return "an op's 5-byte head runs past the end of the op stream";
    case RecordProblem::LiteralDataPastEnd:
      return "a literal op's data runs past the end of the op stream";
    case RecordProblem::NegativeLiteralCount:
      return "a literal op has a negative count";
    case RecordProblem::OutputPastLimit:
      return "the ops write at or past new size + 100";
    case RecordProblem::CopyPastSourceCapacity:
      return "a copy op reads at or past the end of the source image (source size + 100000)";
    case RecordProblem::OutputShort:
      return "the ops produce fewer bytes than the new size";
  }
  return "unknown problem";
}

std::string FormatRecordProblem(std::int32_t index, std::int64_t offset, RecordProblem problem,
                                std::int64_t problemOffset) {
  return "record " + std::to_string(index) + " (offset " + std::to_string(offset) +
         "): " + DescribeRecordProblem(problem) + " (at package offset " +
         std::to_string(problemOffset) + ")";
}
