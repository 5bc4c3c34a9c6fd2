// The restorer ignores a title or a caption that breaks its rules and shows its own words
// instead; the tool refuses such a text outright, so that a patch author never ships a
// patcher whose texts silently show another name than the one given.
#include "tools/updpkg/title_option.h"

#include "package/names.h"
#include "tools/builder/name_encoding.h"

namespace {

struct NameOption {
  const char* option;  // as typed
  const char* noun;    // what it takes, for its messages
  std::int32_t limit;  // in code page 932 bytes
};

constexpr NameOption kTitle = {"--title", "name", kProductNameLimit};
constexpr NameOption kCaption = {"--caption", "text", kCaptionLimit};

bool CheckName(const NameOption& rules, const std::string& text, std::string* problem) {
  const std::string option = rules.option;
  if (text.empty()) {
    *problem = option + " needs a " + rules.noun + " of at least one character";
    return false;
  }
  if (text.size() > static_cast<std::size_t>(rules.limit)) {
    *problem = option + " takes at most " + std::to_string(rules.limit) +
               " bytes in code page 932; '" + TerminalName(text) + "' has " +
               std::to_string(text.size());
    return false;
  }
  switch (CheckProductName(reinterpret_cast<const std::uint8_t*>(text.data()),
                           static_cast<std::int32_t>(text.size()), Cp932LeadByte, rules.limit)) {
    case ProductNameProblem::ControlCharacter:
      *problem = option + " may not hold control characters";
      return false;
    case ProductNameProblem::HalfCharacter:
      *problem = option + " ends in half a character";
      return false;
    case ProductNameProblem::None:
    case ProductNameProblem::Empty:
    case ProductNameProblem::TooLong:
      break;
  }
  return true;
}

int TakeNameOption(const NameOption& rules, const Arguments& arguments, const char* command,
                   PatcherTitle* name, Arguments* rest) {
  const std::string option = rules.option;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != option) {
      rest->push_back(arguments[i]);
      continue;
    }
    if (i + 1 >= arguments.size()) {
      return UsageError(option + " needs a " + rules.noun, command);
    }
    const std::string& given = arguments[++i];
    std::string converted;
    if (!ConvertName(given, NameCharset::Folder, NameCharset::Package, &converted)) {
      return UsageError(option + " '" + given + "' has no form in code page 932", command);
    }
    std::string problem;
    if (!CheckName(rules, converted, &problem)) {
      return UsageError(problem, command);
    }
    name->given = true;
    name->text = converted;
  }
  return kArgumentsTaken;
}

}  // namespace

bool CheckTitle(const std::string& title, std::string* problem) {
  return CheckName(kTitle, title, problem);
}

bool CheckCaption(const std::string& caption, std::string* problem) {
  return CheckName(kCaption, caption, problem);
}

int TakeTitleOption(const Arguments& arguments, const char* command, PatcherTitle* title,
                    Arguments* rest) {
  return TakeNameOption(kTitle, arguments, command, title, rest);
}

int TakeCaptionOption(const Arguments& arguments, const char* command, PatcherTitle* caption,
                      Arguments* rest) {
  return TakeNameOption(kCaption, arguments, command, caption, rest);
}
