// A start folder beside an "outside" folder that nothing may touch, the real engine run
// over a package in a child process (so that limits and armed failures stay there),
// and a scripted user whose answers can do things to the disk at the moment a box or
// a progress line appears: the only way to make a step fail between two others.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

struct Box {
  std::string text;
  std::string caption;
  std::uint32_t style;
  bool operator==(const Box& other) const {
    return text == other.text && caption == other.caption && style == other.style;
  }
};
std::string Describe(const Box& box);

// The boxes and texts the engine must show, built from the product's own texts.
Box OkBox(const std::string& text, const std::string& caption);
Box YesNoBox(const std::string& text, const std::string& caption);
Box ContinueBox();
Box FinalBox(bool interrupted);
Box SpecifySourceBox(const std::string& sourceName);
Box TimeStampBox(const std::string& sourceName, std::int32_t required, std::int32_t given);
Box MemoryBox();
Box ReadOpenBox(const std::string& path);
Box WriteOpenBox(const std::string& path);
Box BrokenRecordBox(int problem);  // a RecordProblem
Box UnsafeNameBox(const std::string& name);
// A source that could not be put back under its own name after a failed record.
Box SourceLeftAtBackupBox(const std::string& sourceName, const std::string& backupPath);
// The final box of a run with a checksum table that changed nothing, and why: a file
// that failed (FailedFileWhy) or another reason.
Box NothingChangedBox(const std::string& why);
std::string FailedFileWhy(const std::string& name);
// A file a take-back could not put back, left at `path`.
// The progress line drawn for a restored target.
std::string RestoredLine(const std::string& target);

struct UserScript {
  std::deque<int> yesNoAnswers;           // when empty: Yes
  std::deque<std::string> dialogChoices;  // an empty string, or none left: cancel
  // Run when a Yes/No box is shown, before it is answered (its text and caption given).
  std::function<void(const Box&)> onYesNo;
  // Run when a progress line is drawn (between the target's write and its time stamp).
  std::function<void(const std::string&)> onLine;
  // Run when an OK box is shown, before it is answered.
  std::function<void(const Box&)> onOk;
};

struct ChildLimits {
  std::int64_t fileSize = 0;         // RLIMIT_FSIZE in bytes; 0: none
  std::int64_t addressSpace = 0;     // RLIMIT_AS in bytes; 0: none
  std::int32_t failAllocation = -1;  // FailNextAllocation(skip) before the run; -1: none
  std::int32_t failFlush = -1;       // FailNextFlush(skip) before the run; -1: none
  std::int32_t failSetTimes = -1;    // FailNextSetTimes(skip) before the run; -1: none
  bool imagesFirst = false;          // rebuild in images where they can be had (else stream)
  Bytes checksums;                   // the package's checksum table; empty: none
  Bytes extended;                    // the extended package; empty: none
};

struct RunOutcome {
  bool completed = false;  // the child ran the whole package and reported
  std::string problem;     // why not
  std::vector<Box> boxes;
  std::vector<std::string> lines;
  std::int32_t attempted = 0;
  std::int32_t failed = 0;
  bool interrupted = false;
};

// A whole file in one read (the support library's stream reader is slow in the
// sanitizer build, and these tests read tens of megabytes). Empty when it cannot be read.
Bytes ReadWhole(const std::string& path);
// The file holds exactly these bytes.
bool HasBytes(const std::string& path, const Bytes& bytes);

// Snapshot of a folder tree: relative path -> kind, bytes and modification time.
struct Entry {
  char kind;  // 'f' file, 'd' folder, 'l' symbolic link
  Bytes bytes;
  std::int64_t time;
  bool operator==(const Entry& other) const {
    return kind == other.kind && bytes == other.bytes && time == other.time;
  }
};
using Tree = std::map<std::string, Entry>;
Tree Snapshot(const std::string& folder);

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const std::string& start() const { return start_; }
  const std::string& outside() const { return outside_; }
  std::string In(const std::string& name) const { return start_ + "/" + name; }
  void Put(const std::string& name, const Bytes& bytes, std::int64_t time);

  // Runs the package through RunRestore in a child process with BaseFolder = start.
  RunOutcome Run(const Bytes& package, const UserScript& script, const ChildLimits& limits = {});
  // Whether the outside folder is exactly as the world made it.
  bool OutsideUntouched() const { return Snapshot(outside_) == outsideBefore_; }

 private:
  TempFolder root_;
  std::string start_;
  std::string outside_;
  Tree outsideBefore_;
};

// chattr +i / -i through the file-system ioctl. False (with errno) where unsupported.
bool SetImmutable(const std::string& path, bool immutable);
// Empty when this file system takes the immutable flag, else the reason it does not.
std::string ImmutableUnsupportedReason(const std::string& folder);
// Clears the immutable flag on everything under a folder (for clean-up).
void ClearImmutableTree(const std::string& folder);
