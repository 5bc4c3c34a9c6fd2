// A stand-in for a wine process that hangs at its exit under emulation: the main thread
// ends, another thread never does, so the process stays (its main thread a zombie).
#include <pthread.h>
#include <unistd.h>

#include <cstdio>

namespace {

void* SleepForEver(void*) {
  for (;;) {
    ::pause();
  }
  return nullptr;
}

}  // namespace

int main() {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, &SleepForEver, nullptr) != 0) {
    return 1;
  }
  std::printf("main thread ends\n");
  std::fflush(stdout);
  pthread_exit(nullptr);
}
