#include "tests/reliability/upd_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Only a safety net against a program that hangs: no result depends on it.
constexpr int kSafetyTimeoutMs = 120000;

const char kDialogPrompt[] = "path (empty to cancel): ";
const char kYesNoPrompt[] = "(y/n)? ";

bool EndsWith(const std::string& text, const char* tail) {
  const std::size_t length = std::strlen(tail);
  return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

enum class Read { Some, End, TimedOut };

// One read of what is there.
Read ReadSome(int fd, std::string* printed) {
  struct pollfd waiting = {fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&waiting, 1, kSafetyTimeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) {
    return Read::TimedOut;
  }
  char buffer[4096];
  ssize_t got;
  do {
    got = ::read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    return Read::End;
  }
  printed->append(buffer, static_cast<std::size_t>(got));
  return Read::Some;
}

void Type(UpdProcess* process, const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(process->input, text.data() + done, text.size() - done);
    if (put <= 0) {
      return;
    }
    done += static_cast<std::size_t>(put);
  }
}

int Reap(UpdProcess* process) {
  int status = 0;
  while (::waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
  }
  process->pid = -1;
  if (process->input >= 0) {
    ::close(process->input);
    process->input = -1;
  }
  ::close(process->output);
  process->output = -1;
  return status;
}

}  // namespace

UpdProcess StartUpd(const std::vector<std::string>& arguments) {
  int in[2];
  int out[2];
  UpdProcess process;
  if (::pipe(in) != 0 || ::pipe(out) != 0) {
    return process;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    std::string program = UPD_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    ::setenv("LC_ALL", "C", 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // A program that dies while we type must not take the test with it.
  ::signal(SIGPIPE, SIG_IGN);
  process.pid = pid;
  process.input = in[1];
  process.output = out[0];
  return process;
}

bool WaitForLines(UpdProcess* process, int lines, std::string* printed) {
  for (;;) {
    int seen = 0;
    for (char c : *printed) {
      seen += c == '\n' ? 1 : 0;
    }
    if (seen >= lines) {
      return true;
    }
    if (ReadSome(process->output, printed) != Read::Some) {
      return false;
    }
  }
}

void KillUpd(UpdProcess* process) {
  ::kill(process->pid, SIGKILL);
  Reap(process);
}

Finished DriveUpd(UpdProcess* process,
                  const std::function<std::string(const std::string&)>& dialog) {
  Finished finished;
  std::size_t answered = 0;  // printed up to here has been answered
  Read read;
  while ((read = ReadSome(process->output, &finished.printed)) == Read::Some) {
    const std::string pending = finished.printed.substr(answered);
    if (EndsWith(pending, kYesNoPrompt)) {
      Type(process, "y");
      answered = finished.printed.size();
    } else if (EndsWith(pending, kDialogPrompt)) {
      // "[title] name" on the line before the prompt.
      const std::size_t promptAt = finished.printed.size() - std::strlen(kDialogPrompt);
      const std::size_t lineStart = finished.printed.rfind('\n', promptAt - 2);
      const std::string line = finished.printed.substr(
          lineStart == std::string::npos ? 0 : lineStart + 1,
          promptAt - 1 - (lineStart == std::string::npos ? 0 : lineStart + 1));
      const std::size_t nameAt = line.rfind("] ");
      Type(process, dialog(nameAt == std::string::npos ? "" : line.substr(nameAt + 2)));
      answered = finished.printed.size();
    }
  }
  // The output ended with the program; one that hangs silently is given up on.
  if (read == Read::TimedOut) {
    ::kill(process->pid, SIGKILL);
  }
  const int status = Reap(process);
  finished.exited = WIFEXITED(status);
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return finished;
}
