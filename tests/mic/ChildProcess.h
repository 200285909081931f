// A child process for the helper's tests, with pipes on its standard
// streams (or a log file in their place), so that tests can feed it, read
// it, close either end and wait for it with a deadline.
//
// Ownership: the destructor kills (SIGKILL) and reaps a child still running,
// and the child is also killed by the kernel if the test process dies
// first, so a failing or crashing test leaves nothing running.
// Threads: one test thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mictest {

using std::chrono::milliseconds;

class ChildProcess {
 public:
  struct Options {
    std::map<std::string, std::string> environment;  // set or replaced in the child
    std::string logFile;                             // when set: stdout and stderr go there, stdin is /dev/null
  };

  // Starts `argv` (looked up on PATH); throws std::runtime_error when it
  // cannot be started.
  explicit ChildProcess(const std::vector<std::string>& argv, const Options& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void closeStdin();
  void closeStdout();
  void signal(int number);

  // Appends what the child writes to stdout, waiting at most `timeout` for
  // something to arrive. False once stdout has reached its end.
  bool readStdout(std::string& into, milliseconds timeout);
  // Everything the child wrote to stderr; call once it has exited.
  std::string drainStderr();

  // The wait status, or nothing if the child is still running after
  // `timeout`. Once reaped, the same status again at once.
  std::optional<int> waitExit(milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Runs a command to its end within `timeout`: its stdout, and whether it
// exited with status 0.
struct CommandResult {
  bool succeeded = false;
  std::string output;
  std::string errors;
};
CommandResult runCommand(const std::vector<std::string>& argv, milliseconds timeout = milliseconds(5000));

}  // namespace mictest
