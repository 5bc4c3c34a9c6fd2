#include "compat/win32/tick_count_64.h"

#include <windows.h>

namespace {

using TickCount64Function = ULONGLONG(WINAPI*)();

// The extension is shared by every thread: a small lock of its own, since a critical
// section would have to be set up before the first call, which may come from the
// thread library's own start-up.
volatile LONG ExtensionBusy = 0;
TickCountExtension SharedExtension = {0, 0};

}  // namespace

std::uint64_t ExtendTickCount(TickCountExtension* extension, std::uint32_t now) {
  if (now < extension->last) {
    ++extension->wraps;
  }
  extension->last = now;
  return (static_cast<std::uint64_t>(extension->wraps) << 32) | now;
}

unsigned long long __stdcall TickCount64Anywhere() {
  // Looked up on every call: no state to set up, and the callers (timed waits) are rare.
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  const FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "GetTickCount64") : nullptr;
  if (found != nullptr) {
    return reinterpret_cast<TickCount64Function>(reinterpret_cast<void*>(found))();
  }
  while (InterlockedExchange(&ExtensionBusy, 1) != 0) {
    Sleep(0);
  }
  const std::uint64_t count = ExtendTickCount(&SharedExtension, GetTickCount());
  InterlockedExchange(&ExtensionBusy, 0);
  return count;
}

// The import pointer that a call of GetTickCount64 declared dllimport goes through
// (i386 decoration: __imp__GetTickCount64@0). Defined here, it is found before
// kernel32's import library is searched.
extern "C" {
extern ULONGLONG(WINAPI* const TickCount64ImportPointer)() __asm__("__imp__GetTickCount64@0");
ULONGLONG(WINAPI* const TickCount64ImportPointer)() = TickCount64Anywhere;
}
