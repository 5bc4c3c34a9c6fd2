// upd for Linux: the restore engine of the Windows program behind a console.
//   upd [--package FILE [--sums FILE] [--ext FILE]] [--dir DIR]
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/console/built_in_package.h"
#include "app/console/console_ui.h"
#include "fileio/fileio.h"
#include "fileio/host_charset.h"
#include "package/checksum_table.h"
#include "package/extended_package.h"
#include "package/names.h"
#include "package/package_check.h"
#include "restore/extended_buffers.h"
#include "restore/restore_run.h"
#include "tools/updpkg/package_input.h"
#include "upd_version.h"

namespace {

constexpr int kExitRestored = 0;
constexpr int kExitFailedRecords = 1;
constexpr int kExitInterrupted = 2;
constexpr int kExitUsage = 64;
constexpr int kExitBadPackage = 66;
constexpr int kExitNoFolder = 69;
constexpr int kExitBusy = 75;

const char kUsage[] =
    "usage: upd [--package FILE [--sums FILE]] [--dir DIR]\n"
    "       upd --package FILE [--sums FILE] [--ext FILE] [--title NAME]\n"
    "           [--caption TEXT] [--dir DIR]\n"
    "\n"
    "Restores the files of a product folder from a patch package: each file the\n"
    "package names is rebuilt from the file that is there (checked by size and\n"
    "time stamp), with a \"$\" backup kept while it works.\n"
    "\n"
    "  --package FILE  restore from this package file instead of the built-in one, or\n"
    "                  from a patcher (PATCH.exe): its package, and the checksum\n"
    "                  table, extended package and title it carries\n"
    "  --sums FILE     the package's checksum table (default: FILE.sum beside the\n"
    "                  package, when there is one); with it, a source of the right\n"
    "                  size and time but other bytes is refused, rebuilt files are\n"
    "                  checked before they are written, finished files are left\n"
    "                  alone, and the run changes all or nothing (below)\n"
    "  --ext FILE      the extended package (default: FILE.ext beside the package,\n"
    "                  when there is one): files whose data moved, folders to make\n"
    "                  and files to retire, restored after the package's records\n"
    "  --title NAME    the product's name in the texts, in place of \"Quillfern\" (or\n"
    "                  of a patcher's own); at most 64 bytes in code page 932\n"
    "  --caption TEXT  the whole caption of the boxes that name the product, in\n"
    "                  place of \"NAME日本語化\" (or of a patcher's own); at most 96\n"
    "                  bytes in code page 932. A patcher made as an undo adds\n"
    "                  \"の取り消し\" to it and ends with \"取り消しが終了しました\"\n"
    "  --dir DIR       the product folder (default: the current directory)\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Messages are printed to standard output. A Yes/No question reads a line from\n"
    "standard input (y, yes, n or no); at end of input the run goes on as if no box\n"
    "could be shown. The file dialog reads a path (relative paths are taken from the\n"
    "folder upd was started in); an empty line or end of input cancels it.\n"
    "\n"
    "With the checksum table the run changes all or nothing: every source is\n"
    "checked before the first file changes; a source not given leaves its file\n"
    "out only when the question after the check is answered yes; a record that\n"
    "fails takes every finished one back; every \"$\" backup stays until the\n"
    "end, so the folder's drive needs room for all the new files at once. A run\n"
    "that was killed is finished or taken back by the next one. One run works\n"
    "in a folder at a time.\n"
    "\n"
    "exit status: 0 every record restored, 1 some records failed, 2 interrupted;\n"
    "             with the checksum table: 0 every file restored, 1 nothing\n"
    "             changed, files left out, or a failure that could not be taken\n"
    "             back whole (the message names where each file is), 2 stopped at\n"
    "             the question (nothing changed), 75 another upd is restoring\n"
    "             the same folder (nothing changed; run again when it has ended);\n"
    "             64 usage error, 66 package, extended package or checksum file\n"
    "             unreadable, malformed or not of each other,\n"
    "             69 the product folder cannot be used (its path is longer than\n"
    "             259 bytes, as on Windows, or cannot be read); nothing is changed\n";

// What the run asks of the console: the package and its table, loaded before it starts.
struct ConsoleShell {
  std::vector<std::uint8_t> packageBuffer;
  const std::uint8_t* packageData = nullptr;
  std::int32_t packageLength = 0;
  std::vector<std::uint8_t> sumsBuffer;
  bool haveSums = false;
  std::vector<std::uint8_t> extendedBuffer;
  bool haveExtended = false;
  std::string title;    // code page 932; empty: the texts' own name
  std::string caption;  // code page 932; empty: "<title>日本語化"
  bool undo = false;    // a patcher with the mark of an undo
};

const std::uint8_t* LockPackage(void* context, std::int32_t* size) {
  const auto* shell = static_cast<const ConsoleShell*>(context);
  *size = shell->packageLength;
  return shell->packageData;
}
const std::uint8_t* LockChecksums(void* context, std::int32_t* size) {
  const auto* shell = static_cast<const ConsoleShell*>(context);
  *size = static_cast<std::int32_t>(shell->sumsBuffer.size());
  return shell->haveSums ? shell->sumsBuffer.data() : nullptr;
}
const std::uint8_t* LockExtended(void* context, std::int32_t* size) {
  const auto* shell = static_cast<const ConsoleShell*>(context);
  *size = static_cast<std::int32_t>(shell->extendedBuffer.size());
  return shell->haveExtended ? shell->extendedBuffer.data() : nullptr;
}
const std::uint8_t* LockTitle(void* context, std::int32_t* size) {
  const auto* shell = static_cast<const ConsoleShell*>(context);
  *size = static_cast<std::int32_t>(shell->title.size());
  return shell->title.empty() ? nullptr
                              : reinterpret_cast<const std::uint8_t*>(shell->title.data());
}
const std::uint8_t* LockCaption(void* context, std::int32_t* size) {
  const auto* shell = static_cast<const ConsoleShell*>(context);
  *size = static_cast<std::int32_t>(shell->caption.size());
  return shell->caption.empty() ? nullptr
                                : reinterpret_cast<const std::uint8_t*>(shell->caption.data());
}
const std::uint8_t* LockUndoMark(void* context, std::int32_t* size) {
  static const std::uint8_t kMark[] = {'1'};
  *size = sizeof kMark;
  return static_cast<const ConsoleShell*>(context)->undo ? kMark : nullptr;
}
void ReleasePackage(void*) {}
void CloseMainWindow(void*, WindowHandle, const RunSummary&) {}

// A line typed in the terminal's encoding as the texts hold it, in code page 932: false
// when it has no such form or is no line of at most `limit` bytes that a box can show.
bool TypedLine(const std::string& typed, std::int32_t limit, std::string* line) {
  return ConvertCharset(typed, HostCharset(), kCp932Charset, line) &&
         CheckProductName(reinterpret_cast<const std::uint8_t*>(line->data()),
                          static_cast<std::int32_t>(line->size()), Cp932LeadByte,
                          limit) == ProductNameProblem::None;
}

int UsageError(const std::string& message) {
  std::cerr << "upd: " << message << "\n" << kUsage;
  return kExitUsage;
}

// Reads a whole file of under 2 GiB (a package, or its checksum table).
bool LoadFile(const std::string& path, const char* what, std::vector<std::uint8_t>* bytes,
              std::string* error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = std::string("cannot read the ") + what + " " + path;
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || size > INT32_MAX) {
    *error = std::string("the ") + what + " " + path + " is too large (2 GiB or more)";
    return false;
  }
  bytes->resize(static_cast<std::size_t>(size));
  in.seekg(0);
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes->data()), size)) {
    *error = std::string("cannot read the ") + what + " " + path;
    return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

struct ReportContext {
  std::string path;
};

void ReportRecord(void* context, std::int32_t index, std::int64_t offset,
                  const RecordCheck& check) {
  if (check.problem == RecordProblem::None) {
    return;
  }
  const auto* report = static_cast<const ReportContext*>(context);
  std::cerr << "upd: " << report->path << ": "
            << FormatRecordProblem(index, offset, check.problem, check.packageOffset) << "\n";
}

// Reads the extended package (unless `loaded`: a patcher carried it) and checks it whole, as the
// run would before its first record, but with the reason in words. False (and told why) when it
// cannot be used.
bool LoadExtended(const std::string& path, ConsoleShell* console, bool loaded) {
  std::string error;
  if (!loaded && !LoadFile(path, "extended package", &console->extendedBuffer, &error)) {
    std::cerr << "upd: " << error << "\n";
    return false;
  }
  std::int32_t badRecord = -1;
  const ExtendedProblem problem =
      CheckExtendedPackage(console->extendedBuffer.data(),
                           static_cast<std::int32_t>(console->extendedBuffer.size()), &badRecord);
  if (problem != ExtendedProblem::None) {
    std::cerr << "upd: " << path << ": ";
    if (badRecord >= 0) {
      std::cerr << "record " << badRecord << ": ";
    }
    std::cerr << DescribeExtendedProblem(problem)
              << "; not a well-formed extended package; nothing was changed\n";
    return false;
  }
  console->haveExtended = true;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  ConsoleShell console;
  RunShell shell = {&console,        LockPackage,   ReleasePackage,
                    CloseMainWindow, LockChecksums, LockTitle};
  shell.lockExtended = LockExtended;
  shell.lockCaption = LockCaption;
  shell.lockUndoMark = LockUndoMark;
  // The host always streams; the killed-run and soak scripts also drive the images path,
  // which the Windows program takes, through the real program.
  if (const char* path = std::getenv("UPD_RESTORE_PATH")) {
    if (std::strcmp(path, "images") == 0) {
      shell.restorePath = RestorePath::ImagesFirst;
    }
  }
  std::string packagePath;
  std::string sumsPath;
  std::string extendedPath;
  std::string folder;
  std::string title;
  bool haveTitle = false;
  std::string caption;
  bool haveCaption = false;
  bool havePackage = false;
  bool haveFolder = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kExitRestored;
    }
    if (arg == "--version") {
      std::cout << "upd " UPD_VERSION_TEXT "\n";
      return kExitRestored;
    }
    if ((arg == "--package" || arg == "--dir" || arg == "--sums" || arg == "--ext" ||
         arg == "--title" || arg == "--caption") &&
        i + 1 >= argc) {
      return UsageError(arg + " needs a value");
    }
    if (arg == "--package" && !havePackage) {
      packagePath = argv[++i];
      havePackage = true;
    } else if (arg == "--sums" && sumsPath.empty()) {
      sumsPath = argv[++i];
    } else if (arg == "--ext" && extendedPath.empty()) {
      extendedPath = argv[++i];
    } else if (arg == "--title" && !haveTitle) {
      title = argv[++i];
      haveTitle = true;
    } else if (arg == "--caption" && !haveCaption) {
      caption = argv[++i];
      haveCaption = true;
    } else if (arg == "--dir" && !haveFolder) {
      folder = argv[++i];
      haveFolder = true;
    } else {
      return UsageError("unexpected argument: " + arg);
    }
  }

  if (!sumsPath.empty() && !havePackage) {
    return UsageError("--sums goes with --package");
  }
  if (!extendedPath.empty() && !havePackage) {
    return UsageError("--ext goes with --package");
  }
  if (haveTitle && !TypedLine(title, kProductNameLimit, &console.title)) {
    return UsageError("--title " + title +
                      ": at most 64 bytes in code page 932, no control characters");
  }
  if (haveCaption && !TypedLine(caption, kCaptionLimit, &console.caption)) {
    return UsageError("--caption " + caption +
                      ": at most 96 bytes in code page 932, no control characters");
  }
  std::vector<std::uint8_t> carriedSums;
  std::vector<std::uint8_t> carriedExtended;
  bool haveCarriedSums = false;
  bool haveCarriedExtended = false;
  if (havePackage) {
    std::string error;
    if (!LoadFile(packagePath, "package file", &console.packageBuffer, &error)) {
      std::cerr << "upd: " << error << "\n";
      return kExitBadPackage;
    }
    // A patcher is taken as the Windows program takes itself: its package, and the table,
    // extended package and title it carries (a file named beside them goes first).
    PackageInput input;
    std::string notAPatcher;
    if (!TakePackageInput(console.packageBuffer, &input, &notAPatcher)) {
      std::cerr << "upd: " << packagePath << ": " << notAPatcher << "\n";
      return kExitBadPackage;
    }
    if (input.fromPatcher) {
      console.packageBuffer = input.package;
      if (input.hasSums && sumsPath.empty()) {
        carriedSums = input.sums;
        haveCarriedSums = true;
      }
      if (input.hasExtended && extendedPath.empty()) {
        carriedExtended = input.extended;
        haveCarriedExtended = true;
      }
      if (input.hasTitle && !haveTitle) {
        console.title = input.title;
      }
      if (input.hasCaption && !haveCaption) {
        console.caption = input.caption;
      }
      console.undo = input.undo;
    }
    console.packageData = console.packageBuffer.data();
    console.packageLength = static_cast<std::int32_t>(console.packageBuffer.size());
    // A package file from outside is checked whole before any file is touched.
    ReportContext context{packagePath};
    std::int32_t records = 0;
    const std::int32_t malformed = CheckPackage(console.packageData, console.packageLength,
                                                {ReportRecord, &context}, &records);
    if (malformed > 0) {
      std::cerr << "upd: " << packagePath << " is not a well-formed package; nothing was changed\n";
      return kExitBadPackage;
    }
    if (records > kMaxRecords) {
      std::cerr << "upd: warning: the package holds " << records << " records; only the first "
                << kMaxRecords << " are restored\n";
    }
    if (extendedPath.empty() && !input.fromPatcher && Exists(packagePath + ".ext")) {
      extendedPath = packagePath + ".ext";
    }
    if (haveCarriedExtended) {
      console.extendedBuffer = carriedExtended;
      extendedPath = packagePath + " (its extended package)";
    }
    if (!extendedPath.empty()) {
      if (!LoadExtended(extendedPath, &console, haveCarriedExtended)) {
        return kExitBadPackage;
      }
      // Inflated whole once is enough: the run would only check it again.
      shell.extendedChecked = true;
    }
    if (sumsPath.empty() && !input.fromPatcher && Exists(packagePath + ".sum")) {
      sumsPath = packagePath + ".sum";
    }
    if (haveCarriedSums) {
      console.sumsBuffer = carriedSums;
      sumsPath = packagePath + " (its checksum table)";
    }
    if (!sumsPath.empty()) {
      if (!haveCarriedSums && !LoadFile(sumsPath, "checksum file", &console.sumsBuffer, &error)) {
        std::cerr << "upd: " << error << "\n";
        return kExitBadPackage;
      }
      // Told here in words: the run would only refuse to start.
      ChecksumTable table;
      const TableProblem problem = LoadChecksumTable(
          console.sumsBuffer.data(), static_cast<std::int32_t>(console.sumsBuffer.size()),
          console.packageData, console.packageLength,
          console.haveExtended ? console.extendedBuffer.data() : nullptr,
          static_cast<std::int32_t>(console.extendedBuffer.size()), &table);
      if (problem != TableProblem::None) {
        std::cerr << "upd: " << sumsPath << ": " << DescribeTableProblem(problem)
                  << "; nothing was changed\n";
        return kExitBadPackage;
      }
      console.haveSums = true;
    }
  } else if (kBuiltInPackageSize == 0 && kBuiltInExtendedSize == 0) {
    return UsageError("this upd carries no package of its own: give it one with --package");
  } else {
    console.packageData = kBuiltInPackage;
    console.packageLength = kBuiltInPackageSize;
    // The build put the table made with the package beside it, as upd.exe carries it.
    if (kBuiltInChecksumsSize > 0) {
      console.sumsBuffer.assign(kBuiltInChecksums, kBuiltInChecksums + kBuiltInChecksumsSize);
      console.haveSums = true;
    }
    // And its extended package, which the run checks whole before it starts.
    if (kBuiltInExtendedSize > 0) {
      console.extendedBuffer.assign(kBuiltInExtended, kBuiltInExtended + kBuiltInExtendedSize);
      console.haveExtended = true;
    }
  }

  char startFolder[PATH_MAX];
  if (::getcwd(startFolder, sizeof startFolder) == nullptr) {
    std::cerr << "upd: cannot read the current directory\n";
    return kExitUsage;
  }
  if (haveFolder && ::chdir(folder.c_str()) != 0) {
    std::cerr << "upd: cannot enter the folder " << folder << ": " << std::strerror(errno) << "\n";
    return kExitUsage;
  }

  ConsoleUi consoleUi{startFolder};
  InstallConsoleUi(&consoleUi);
  // The same start-up as the Windows program's window creation.
  static int mainWindow;
  WindowHandle window = &mainWindow;
  char baseFolder[kBaseFolderSize];
  if (!GetInitialBaseFolder(window, baseFolder)) {
    std::cerr << "upd: the product folder cannot be used: its path is longer than "
              << kFolderBufferSize - 1 << " bytes or cannot be read; nothing was changed\n";
    return kExitNoFolder;
  }
  static ExtendedBuffers buffers;
  shell.buffers = &buffers;
  const RunSummary summary = RunRestore(window, shell, baseFolder);
  if (summary.refused) {
    return kExitBadPackage;
  }
  switch (summary.outcome) {
    case RunEnding::AllRestored:
    case RunEnding::AlreadyRestored:
      return kExitRestored;
    case RunEnding::NothingChanged:
    case RunEnding::LeftOut:
    case RunEnding::NotTakenBack:
      return kExitFailedRecords;
    case RunEnding::Busy:
      return kExitBusy;
    case RunEnding::Stopped:
      return kExitInterrupted;
    case RunEnding::AsAlways:
      break;
  }
  if (summary.interrupted) {
    return kExitInterrupted;
  }
  return summary.failed > 0 ? kExitFailedRecords : kExitRestored;
}
