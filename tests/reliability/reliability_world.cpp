#include "tests/reliability/reliability_world.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "fileio/fileio.h"
#include "fileio/test_hooks.h"
#include "package/record_problem.h"
#include "restore/restore_run.h"
#include "restore/restore_state.h"
#include "ui/texts.h"
#include "ui/user_interface.h"

namespace {

int mainWindow;

std::string Format(const char* format, const std::string& value) {
  char text[1024];
  std::snprintf(text, sizeof text, format, value.c_str());
  return text;
}

// ---- the scripted user, inside the child ----------------------------------------

struct Recorded {
  UserScript script;
  std::vector<Box> boxes;
  std::vector<std::string> lines;
  std::string problem;
};
Recorded* recorded = nullptr;

void NoteOwner(WindowHandle owner) {
  if (owner != &mainWindow && recorded->problem.empty()) {
    recorded->problem = "a box was not owned by the main window";
  }
}

int ShowOk(void*, WindowHandle owner, const char* text, const char* caption) {
  NoteOwner(owner);
  recorded->boxes.push_back({text, caption, kBoxIconWarning | kBoxOk});
  if (recorded->script.onOk) {
    recorded->script.onOk(recorded->boxes.back());
  }
  return kAnswerOk;
}

int AskYesNo(void*, WindowHandle owner, const char* text, const char* caption) {
  NoteOwner(owner);
  recorded->boxes.push_back({text, caption, kBoxIconWarning | kBoxYesNo});
  if (recorded->script.onYesNo) {
    recorded->script.onYesNo(recorded->boxes.back());
  }
  if (recorded->script.yesNoAnswers.empty()) {
    return kAnswerYes;
  }
  const int answer = recorded->script.yesNoAnswers.front();
  recorded->script.yesNoAnswers.pop_front();
  return answer;
}

int OpenDialog(void*, SourceDialogRecord* dialog) {
  std::deque<std::string>& choices = recorded->script.dialogChoices;
  if (choices.empty()) {
    return 0;
  }
  const std::string choice = choices.front();
  choices.pop_front();
  if (choice.empty() || choice.size() + 1 > dialog->maxFile) {
    return 0;
  }
  std::memcpy(dialog->file, choice.c_str(), choice.size() + 1);
  return 1;
}

void Draw(void*, WindowHandle, int, int, const char* text, int length) {
  recorded->lines.emplace_back(text, static_cast<std::size_t>(length));
  if (recorded->script.onLine) {
    recorded->script.onLine(recorded->lines.back());
  }
}

const Bytes* runPackage = nullptr;
const std::uint8_t* Lock(void*, std::int32_t* size) {
  *size = static_cast<std::int32_t>(runPackage->size());
  return runPackage->data();
}
const Bytes* runChecksums = nullptr;
const std::uint8_t* LockChecksums(void*, std::int32_t* size) {
  *size = static_cast<std::int32_t>(runChecksums->size());
  return runChecksums->data();
}
const Bytes* runExtended = nullptr;
const std::uint8_t* LockExtended(void*, std::int32_t* size) {
  *size = static_cast<std::int32_t>(runExtended->size());
  return runExtended->data();
}
void Release(void*) {}
void Close(void*, WindowHandle, const RunSummary&) {}

// ---- the report from the child to the parent ---------------------------------------

void PutText(std::string* out, const std::string& text) {
  *out += std::to_string(text.size()) + ":" + text;
}

bool TakeText(const std::string& in, std::size_t* at, std::string* text) {
  const std::size_t colon = in.find(':', *at);
  if (colon == std::string::npos) {
    return false;
  }
  const std::size_t length = std::stoul(in.substr(*at, colon - *at));
  if (colon + 1 + length > in.size()) {
    return false;
  }
  *text = in.substr(colon + 1, length);
  *at = colon + 1 + length;
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

void SetLimit(int resource, std::int64_t value) {
  const struct rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  ::setrlimit(resource, &limit);
}

[[noreturn]] void RunChild(int fd, const std::string& start, const Bytes& package,
                           const UserScript& script, const ChildLimits& limits) {
  Recorded record;
  record.script = script;
  recorded = &record;
  InstallUserInterface({nullptr, ShowOk, AskYesNo, OpenDialog, Draw});
  const std::string baseFolder = start + kFolderSeparator;
  runPackage = &package;
  if (limits.fileSize > 0) {
    // A write past the limit then fails with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    SetLimit(RLIMIT_FSIZE, limits.fileSize);
  }
  if (limits.addressSpace > 0) {
    SetLimit(RLIMIT_AS, limits.addressSpace);
  }
  if (limits.failAllocation >= 0) {
    FailNextAllocation(limits.failAllocation);
  }
  if (limits.failFlush >= 0) {
    FailNextFlush(limits.failFlush);
  }
  if (limits.failSetTimes >= 0) {
    FailNextSetTimes(limits.failSetTimes);
  }
  runChecksums = &limits.checksums;
  RunShell shell{nullptr, Lock, Release, Close};
  shell.restorePath = limits.imagesFirst ? RestorePath::ImagesFirst : RestorePath::Streams;
  if (!limits.checksums.empty()) {
    shell.lockChecksums = LockChecksums;
  }
  runExtended = &limits.extended;
  if (!limits.extended.empty()) {
    shell.lockExtended = LockExtended;
  }
  const RunSummary summary = RunRestore(&mainWindow, shell, baseFolder.c_str());
  std::string report;
  PutText(&report, record.problem);
  PutText(&report, std::to_string(summary.attempted));
  PutText(&report, std::to_string(summary.failed));
  PutText(&report, summary.interrupted ? "1" : "0");
  for (const Box& box : record.boxes) {
    PutText(&report, "box");
    PutText(&report, box.text);
    PutText(&report, box.caption);
    PutText(&report, std::to_string(box.style));
  }
  for (const std::string& line : record.lines) {
    PutText(&report, "line");
    PutText(&report, line);
  }
  PutText(&report, "end");
  ::_exit(WriteAll(fd, report) ? 0 : 3);
}

bool ParseReport(const std::string& report, RunOutcome* outcome) {
  std::size_t at = 0;
  std::string attempted;
  std::string failed;
  std::string interrupted;
  if (!TakeText(report, &at, &outcome->problem) || !TakeText(report, &at, &attempted) ||
      !TakeText(report, &at, &failed) || !TakeText(report, &at, &interrupted)) {
    return false;
  }
  outcome->attempted = std::stoi(attempted);
  outcome->failed = std::stoi(failed);
  outcome->interrupted = interrupted == "1";
  for (std::string kind; TakeText(report, &at, &kind);) {
    if (kind == "end") {
      return true;
    }
    if (kind == "box") {
      Box box;
      std::string style;
      if (!TakeText(report, &at, &box.text) || !TakeText(report, &at, &box.caption) ||
          !TakeText(report, &at, &style)) {
        return false;
      }
      box.style = static_cast<std::uint32_t>(std::stoul(style));
      outcome->boxes.push_back(box);
    } else if (kind == "line") {
      std::string line;
      if (!TakeText(report, &at, &line)) {
        return false;
      }
      outcome->lines.push_back(line);
    } else {
      return false;
    }
  }
  return false;
}

void AddToSnapshot(const std::filesystem::path& root, const std::filesystem::path& path,
                   Tree* tree) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) {
    return;
  }
  Entry entry{'f', {}, static_cast<std::int64_t>(info.st_mtime)};
  if (S_ISDIR(info.st_mode)) {
    entry.kind = 'd';
  } else if (S_ISLNK(info.st_mode)) {
    entry.kind = 'l';
    const std::string target = std::filesystem::read_symlink(path).string();
    entry.bytes.assign(target.begin(), target.end());
  } else {
    entry.bytes = ReadWhole(path.string());
  }
  (*tree)[std::filesystem::relative(path, root).string()] = entry;
}

}  // namespace

std::string Describe(const Box& box) {
  return "[" + box.caption + "] " + box.text +
         (box.style == (kBoxIconWarning | kBoxYesNo) ? " (Yes/No)" : " (OK)");
}

Box OkBox(const std::string& text, const std::string& caption) {
  return {text, caption, kBoxIconWarning | kBoxOk};
}
Box YesNoBox(const std::string& text, const std::string& caption) {
  return {text, caption, kBoxIconWarning | kBoxYesNo};
}
Box ContinueBox() {
  return YesNoBox(kTextContinue, kTextContinueCaption);
}
Box FinalBox(bool interrupted) {
  return OkBox(interrupted ? kTextInterrupted : kTextFinished,
               Format(kTextFinalCaption, kTextProductName));
}
Box SpecifySourceBox(const std::string& sourceName) {
  char text[512];
  std::snprintf(text, sizeof text, kTextSpecifySource, kTextProductName, sourceName.c_str());
  return OkBox(text, sourceName);
}
Box TimeStampBox(const std::string& sourceName, std::int32_t required, std::int32_t given) {
  char text[256];
  std::snprintf(text, sizeof text, kTextTimeStampQuestion, static_cast<int>(required),
                static_cast<int>(given));
  return YesNoBox(text, sourceName);
}
Box MemoryBox() {
  return OkBox(kTextMemoryArea, kTextMemoryError);
}
Box ReadOpenBox(const std::string& path) {
  return OkBox(path, kTextFileOpenError);
}
Box WriteOpenBox(const std::string& path) {
  return OkBox(kTextCannotOpenFile, path);
}
Box BrokenRecordBox(int problem) {
  return OkBox(Format(kTextBrokenRecord, RecordProblemText(static_cast<RecordProblem>(problem))),
               kTextBrokenRecordCaption);
}
Box UnsafeNameBox(const std::string& name) {
  char text[1024];
  std::snprintf(text, sizeof text, kTextUnsafeName, kTextProductName, name.c_str());
  return OkBox(text, kTextBrokenRecordCaption);
}
Box NothingChangedBox(const std::string& why) {
  return OkBox(Format(kTextNothingChanged, why), Format(kTextFinalCaption, kTextProductName));
}
std::string FailedFileWhy(const std::string& name) {
  return Format(kTextFailedFile, name);
}
Box SourceLeftAtBackupBox(const std::string& sourceName, const std::string& backupPath) {
  return OkBox(Format(kTextSourceLeftAtBackup, backupPath), sourceName);
}

Bytes ReadWhole(const std::string& path) {
  Bytes bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return bytes;
  }
  struct stat info;
  if (::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  }
  std::fclose(file);
  return bytes;
}

bool HasBytes(const std::string& path, const Bytes& bytes) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<std::size_t>(info.st_size) == bytes.size() && ReadWhole(path) == bytes;
}

std::string RestoredLine(const std::string& target) {
  return Format(kTextRestored, target);
}

Tree Snapshot(const std::string& folder) {
  Tree tree;
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    AddToSnapshot(folder, it->path(), &tree);
  }
  return tree;
}

World::World() {
  start_ = root_.path() + "/start";
  outside_ = root_.path() + "/outside";
  ::mkdir(start_.c_str(), 0755);
  ::mkdir(outside_.c_str(), 0755);
  ::mkdir((outside_ + "/sub").c_str(), 0755);
  // Names a stray write would most likely hit: the records' own names, and the names
  // a hostile package aims at.
  WriteFileWithTime(outside_ + "/a.dll", PatternBytes(300, 91), 1000000000);
  WriteFileWithTime(outside_ + "/victim", PatternBytes(100, 92), 1000000000);
  WriteFileWithTime(outside_ + "/sub/victim", PatternBytes(100, 93), 1000000000);
  outsideBefore_ = Snapshot(outside_);
}

World::~World() {
  ClearImmutableTree(root_.path());
}

void World::Put(const std::string& name, const Bytes& bytes, std::int64_t time) {
  WriteFileWithTime(In(name), bytes, time);
}

RunOutcome World::Run(const Bytes& package, const UserScript& script, const ChildLimits& limits) {
  RunOutcome outcome;
  int fds[2];
  if (::pipe(fds) != 0) {
    outcome.problem = "pipe failed";
    return outcome;
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    RunChild(fds[1], start_, package, script, limits);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    report.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    outcome.problem = "the run's process ended abnormally (status " + std::to_string(status) + ")";
    return outcome;
  }
  if (!ParseReport(report, &outcome)) {
    outcome.problem = "the run's report could not be read";
    return outcome;
  }
  outcome.completed = outcome.problem.empty();
  return outcome;
}

bool SetImmutable(const std::string& path, bool immutable) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return done;
}

std::string ImmutableUnsupportedReason(const std::string& folder) {
  const std::string probe = folder + "/immutable-probe";
  WriteFileBytes(probe, {1});
  std::string reason;
  if (!SetImmutable(probe, true)) {
    reason = std::string("chattr +i is not available here: ") + std::strerror(errno);
  } else {
    SetImmutable(probe, false);
  }
  ::unlink(probe.c_str());
  return reason;
}

void ClearImmutableTree(const std::string& folder) {
  SetImmutable(folder, false);
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink()) {
      SetImmutable(it->path().string(), false);
    }
  }
}
