// The package tool tells why it refused or failed in English, for its console; the
// window says the same in its own Japanese, keeping the paths, names and numbers the
// tool gave. A reason of a shape the window does not know is shown as the tool wrote it,
// marked as such, rather than lost.
#pragma once

#include <string>

// A reason of the build, the writing of the patcher, the trial or the stub, in the
// tool's words (code page 932 names in ASCII sentences), as a code page 932 text.
std::string WindowReason(const std::string& reason);

// One line of a failed trial: a file of the expected version and how the restored one
// differs ("NAME: holds other bytes").
std::string TrialDifference(const std::string& line);
