// updpkg: makes and inspects the packages that upd restores from.
#include <clocale>
#include <cstdio>
#include <cstring>

#include "tools/updpkg/commands.h"
#include "upd_version.h"

namespace {

const char kHelp[] =
    "usage: updpkg COMMAND [OPTIONS] ARGUMENTS\n"
    "\n"
    "Makes and inspects upd packages: records that rebuild each changed file of a\n"
    "product folder from its old version. A record of the fixed package, which every\n"
    "restorer reads, copies the old bytes that stand at the same positions and gives\n"
    "the others literally; a record of the extended package beside it (where a file's\n"
    "data moved, as in a recompiled program) copies them from anywhere in the old\n"
    "file, and that package also makes the folders and retires the files a release\n"
    "adds and drops.\n"
    "\n"
    "commands:\n"
    "  build OLD_DIR NEW_DIR -o PACKAGE   a package that turns OLD_DIR into NEW_DIR\n"
    "  list PACKAGE                       one line per record, and a total\n"
    "  check PACKAGE                      whether the package is well formed\n"
    "  verify PACKAGE DIR                 whether DIR holds the sources it needs\n"
    "  embed PACKAGE -o PATCH.exe         upd.exe, the restorer, with PACKAGE in it\n"
    "  make OLD_DIR NEW_DIR -o PATCH.exe  build, embed and try in one step\n"
    "  extract PATCH.exe -o PACKAGE       the package a patcher carries, as a file\n"
    "\n"
    "list, check and verify take a patcher (PATCH.exe) as well as a package file;\n"
    "with a package file they read PACKAGE.sum and PACKAGE.ext beside it (the\n"
    "checksum table and the extended package), which embed puts into the patcher and\n"
    "extract writes back.\n"
    "\n"
    "'updpkg COMMAND --help' tells more about each command; 'updpkg --version' shows\n"
    "the version.\n"
    "\n"
    "exit status:\n"
    "  0  done; the package is well formed; every source was found\n"
    "  1  check or verify found problems, the package given is malformed, or a\n"
    "     program given carries no package\n"
    "  2  usage error\n"
    "  3  build, embed or make refused (nothing was written), or a file could not be\n"
    "     read or written\n"
    "  4  the trial of make (or of embed --trial) failed: the patcher it tried was\n"
    "     removed\n";

}  // namespace

int main(int argc, char** argv) {
  // The locale tells in which encoding the folders and the terminal spell names.
  std::setlocale(LC_CTYPE, "");
  if (argc < 2) {
    std::fputs(kHelp, stderr);
    return kExitUsage;
  }
  const std::string command = argv[1];
  const Arguments arguments(argv + 2, argv + argc);
  if (IsHelp(command)) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (command == "--version") {
    std::fputs("updpkg " UPD_VERSION_TEXT "\n", stdout);
    return kExitOk;
  }
  if (command == "build") {
    return RunBuildCommand(arguments);
  }
  if (command == "list") {
    return RunListCommand(arguments);
  }
  if (command == "check") {
    return RunCheckCommand(arguments);
  }
  if (command == "verify") {
    return RunVerifyCommand(arguments);
  }
  if (command == "embed") {
    return RunEmbedCommand(arguments);
  }
  if (command == "make") {
    return RunMakeCommand(arguments);
  }
  if (command == "extract") {
    return RunExtractCommand(arguments);
  }
  std::fprintf(stderr, "updpkg: unknown command '%s'\n\n", command.c_str());
  std::fputs(kHelp, stderr);
  return kExitUsage;
}
