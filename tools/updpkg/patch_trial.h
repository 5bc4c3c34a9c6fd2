// The trial of a patch before it is shipped: the old version copied into a folder of its
// own (real copies with their times, since the restore changes files in place), restored
// there by the patcher's own engine with the packages the patcher carries and no one to
// answer a question, then compared with the version it should become: names, bytes and
// times. A file that no record's name reaches is not copied: the restore would leave it
// as it is, so it is compared where it lies in the old folder, which is only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TrialInputs {
  const std::vector<std::uint8_t>* package;
  const std::vector<std::uint8_t>* sums;      // empty: no checksum table
  const std::vector<std::uint8_t>* extended;  // empty: no extended package
  std::string title;                          // code page 932; empty: none
  // The package leaves out files whose bytes did not change (--skip-time-only): such a
  // file keeps its old time, which is then no failure.
  bool timeOnlySkipped = false;
};

struct TrialReport {
  bool passed = false;
  std::string error;  // the trial could not be made at all
  std::int32_t equalFiles = 0;
  std::int32_t equalFolders = 0;
  // Every file of the expected version that is not so after the restore, with why.
  std::vector<std::string> differing;
  // Files of the started version the package leaves as they are, with why (no record
  // retires them; their bytes did not change and --skip-time-only left them out): not a
  // failure, but said.
  std::vector<std::string> staying;
  // Records whose source the started folder lacks: not tried, not a failure.
  std::vector<std::string> untried;
  // What the engine said besides its final box (a question means the trial failed).
  std::vector<std::string> boxes;
  double seconds = 0;
  // With keepResult: the restored folder, for the caller to use and remove.
  std::string resultFolder;
};

// Restores a copy of `startDir` with the packages and compares it with `expectedDir`.
TrialReport TryPatch(const std::string& startDir, const std::string& expectedDir,
                     const TrialInputs& inputs, bool keepResult);

// The report's lines for the terminal, each after `what` ("trial"): "tested: N files equal
// to the `version` version" or each difference.
void PrintTrialReport(const TrialReport& report, const char* what, const char* version);
