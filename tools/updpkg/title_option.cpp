// The restorer ignores a title that breaks its rules and says "Quillfern" instead; the
// tool refuses such a title outright, so that a patch author never ships a patcher whose
// texts silently show another name than the one given.
#include "tools/updpkg/title_option.h"

#include "package/names.h"
#include "tools/updpkg/name_encoding.h"

bool CheckTitle(const std::string& title, std::string* problem) {
  if (title.empty()) {
    *problem = "--title needs a name of at least one character";
    return false;
  }
  if (title.size() > static_cast<std::size_t>(kProductNameLimit)) {
    *problem = "--title takes at most " + std::to_string(kProductNameLimit) +
               " bytes in code page 932; '" + TerminalName(title) + "' has " +
               std::to_string(title.size());
    return false;
  }
  switch (CheckProductName(reinterpret_cast<const std::uint8_t*>(title.data()),
                           static_cast<std::int32_t>(title.size()), Cp932LeadByte)) {
    case ProductNameProblem::ControlCharacter:
      *problem = "--title may not hold control characters";
      return false;
    case ProductNameProblem::HalfCharacter:
      *problem = "--title ends in half a character";
      return false;
    case ProductNameProblem::None:
    case ProductNameProblem::Empty:
    case ProductNameProblem::TooLong:
      break;
  }
  return true;
}

int TakeTitleOption(const Arguments& arguments, const char* command, PatcherTitle* title,
                    Arguments* rest) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--title") {
      rest->push_back(arguments[i]);
      continue;
    }
    if (i + 1 >= arguments.size()) {
      return UsageError("--title needs a name", command);
    }
    const std::string& given = arguments[++i];
    std::string converted;
    if (!ConvertName(given, NameCharset::Folder, NameCharset::Package, &converted)) {
      return UsageError("--title '" + given + "' has no form in code page 932", command);
    }
    std::string problem;
    if (!CheckTitle(converted, &problem)) {
      return UsageError(problem, command);
    }
    title->given = true;
    title->text = converted;
  }
  return kArgumentsTaken;
}
