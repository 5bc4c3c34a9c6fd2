// The run on a thread of its own, so that the window keeps drawing, moving its progress
// bar and taking the cancel button while the package is built and tried. The thread only
// posts messages to the window; the window owns the job and reads the result after the
// thread has ended.
#pragma once

#include <windows.h>

#include <atomic>

#include "tools/updpkg/patch_maker.h"

constexpr UINT kMakeProgressMessage = WM_APP + 1;  // wParam: MakeStage, lParam: per mille
constexpr UINT kMakeDoneMessage = WM_APP + 2;      // the thread has ended

struct MakeJob {
  HWND window = nullptr;
  MakeRequest request;
  std::atomic<bool> cancel{false};
  MakeResult result;
  HANDLE thread = nullptr;
  // What the thread posted last: the build reports every few kilobytes, the bar needs
  // only a change it can show.
  int postedStage = -1;
  int postedMille = -1;
};

// Starts the run; false when no thread could be made (nothing was started).
bool StartMakeJob(MakeJob* job);
// Waits for the thread, which has posted kMakeDoneMessage or is about to, and lets it go.
void EndMakeJob(MakeJob* job);
