#include "tests/fuzz/tool_harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

std::FILE* nowhere = nullptr;

}  // namespace

std::string StartToolHarness() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/upd-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  nowhere = std::fopen("/dev/null", "w");
  if (nowhere == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::exit(1);
  }
  return pattern;
}

int Quietly(int (*command)(const Arguments&), const Arguments& arguments) {
  std::FILE* saved = stderr;
  stderr = nowhere;
  const int status = command(arguments);
  stderr = saved;
  return status;
}
