// The argument handling the commands share: help, usage errors, the file options and the
// options of a build, so that build and make read --block and --map alike.
#include <cstdio>

#include "tools/updpkg/commands.h"

namespace {

// "-x" and "--x"; a lone "-" is a name.
bool IsOption(const std::string& argument) {
  // Any argument longer than one character that starts with '-' counts as an option, so a name
  // such as "-old" or "-5" left for TakeNames is refused as an unknown option instead of being
  // taken as a name.
  return argument.size() > 1 && argument[0] == '-';
}

}  // namespace

bool IsHelp(const std::string& argument) {
  // The bare word "help" counts too, so ShowHelp treats a package or folder named help among the
  // arguments as a request for help.
  return argument == "--help" || argument == "-h" || argument == "help";
}

bool ShowHelp(const Arguments& arguments, const char* help) {
  // Every argument is scanned, not only the first, so "embed pkg -o out --help" prints the help
  // and the command returns kExitOk without acting; the help is printed once, at the first match.
  for (const std::string& argument : arguments) {
    if (IsHelp(argument)) {
      std::fputs(help, stdout);
      return true;
    }
  }
  return false;
}

int UsageError(const std::string& message, const char* command) {
  // For example, UsageError("unknown option '--x'", "make") writes "updpkg make: unknown option
  // '--x' (see 'updpkg make --help')" to standard error and returns kExitUsage (2).
  std::fprintf(stderr, "updpkg %s: %s (see 'updpkg %s --help')\n", command, message.c_str(),
               command);
  return kExitUsage;
}

int TakeFileOptions(const Arguments& arguments, const char* command, std::string* output,
                    std::string* stub, Arguments* rest) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool isOutput = argument == "-o" || argument == "--output";
    const bool isStub = stub != nullptr && argument == "--stub";
    if (!isOutput && !isStub) {
      rest->push_back(argument);
      continue;
    }
    // The value is the next argument whatever it holds, even one starting with '-': "-o --admin"
    // names the output "--admin". Only a missing or empty next argument is an error. A repeated
    // option keeps the last value. With stub null, "--stub" stays in rest for a later parser.
    if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
      return UsageError(argument + " needs a file name", command);
    }
    *(isStub ? stub : output) = arguments[++i];
  }
  return kArgumentsTaken;
}

int TakeNames(const Arguments& rest, const char* command, std::size_t count, const char* what,
              Arguments* names) {
  // Runs after the command's parsers have taken every option they know, so any dash argument still
  // here is unknown to the command.
  for (const std::string& argument : rest) {
    // Left over only where it has nothing to act on: no patcher is written.
    if (argument == "--admin") {
      return UsageError(
          "--admin is an option of make and embed, which write a patcher: it makes the patcher "
          "ask for administrator rights",
          command);
    }
    if (IsOption(argument)) {
      return UsageError("unknown option '" + argument + "'", command);
    }
    names->push_back(argument);
  }
  // Too few and too many names give the same message; for build with three names it reads "build
  // needs OLD_DIR and NEW_DIR". The names pushed so far stay in `names` on error.
  if (names->size() != count) {
    return UsageError(std::string(command) + " needs " + what, command);
  }
  return kArgumentsTaken;
}

int ParseBuildArguments(const Arguments& arguments, const char* command, BuildOptions* options) {
  Arguments rest;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // hasValue only says that a next argument exists; it may be empty or another option and is
    // then taken as the value, so "--block --map" is refused as "--block takes 8 or 1, not
    // '--map'".
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--block") {
      if (!hasValue) {
        return UsageError("--block needs 8 or 1", command);
      }
      const std::string& value = arguments[++i];
      if (value != "8" && value != "1") {
        return UsageError("--block takes 8 or 1, not '" + value + "'", command);
      }
      // A repeated --block keeps the last value, while each --map is appended, so several maps
      // keep their command-line order.
      options->blockSize = value == "8" ? 8 : 1;
    } else if (argument == "--map") {
      if (!hasValue) {
        return UsageError("--map needs OLD_NAME=NEW_NAME", command);
      }
      NameMap map;
      std::string error;
      if (!ParseNameMap(arguments[++i], &map, &error)) {
        return UsageError(error, command);
      }
      options->maps.push_back(map);
    } else if (argument == "--skip-time-only") {
      options->skipTimeOnly = true;
    } else if (argument == "--no-sums") {
      options->sums = false;
    } else if (argument == "--fixed-only") {
      options->fixedOnly = true;
    } else if (argument == "--zlib") {
      options->coder = StreamCoder::Zlib;
    } else {
      rest.push_back(argument);
    }
  }
  Arguments folders;
  // The directories are set only when exactly two names remain, so on a usage error
  // options->oldDir and newDir are left as they were.
  const int taken = TakeNames(rest, command, 2, "OLD_DIR and NEW_DIR", &folders);
  if (taken == kArgumentsTaken) {
    options->oldDir = folders[0];
    options->newDir = folders[1];
  }
  return taken;
}
