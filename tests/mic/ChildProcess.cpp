/*
 * Starts a program with fork and exec, its standard streams on pipes or a log file, and lets the
 * caller read, signal and wait for it against deadlines. The constructor prepares descriptors,
 * arguments and environment before the fork, so the child only rewires and execs. Descriptors
 * become -1 once closed, and reaped_ records that the pid has been collected; later calls and the
 * destructor rely on both.
 */
#include "mic/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace mictest {

namespace {

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// An inherited entry is dropped when the text before its first '=' is an override's name, so each
// overridden name appears once, with the new value.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (!overrides.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

// The result points into `strings`, which must outlive it unchanged; exec needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& text : strings) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Only async-signal-safe calls from here to exec: the test process may have
// threads of its own.
[[noreturn]] void becomeChild(pid_t parent, int in, int out, int err, char** argv, char** envp) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl took effect, no death signal would come; a changed parent pid
  // reveals that.
  if (getppid() != parent) _exit(127);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // Undo anything the test process ignores or blocks.
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execvpe(argv[0], argv, envp);
  _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (options.logFile.empty()) {
    // Close-on-exec keeps the child from holding the write end of its own stdin, which would hide
    // end of input; dup2's copies on 0 to 2 stay open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
  } else {
    in[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    out[1] = open(options.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    err[1] = dup(out[1]);
    if (in[0] < 0 || out[1] < 0 || err[1] < 0) throw std::runtime_error("cannot open " + options.logFile);
  }
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = childEnvironment(options.environment);
  std::vector<char*> argp = pointers(arguments), envp = pointers(environment);
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) becomeChild(parent, in[0], out[1], err[1], argp.data(), envp.data());
  // While the parent held the child's write ends, stdout would never reach its end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  stderr_ = err[0];
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  closeFd(stdin_);
  closeFd(stdout_);
  closeFd(stderr_);
}

void ChildProcess::closeStdin() { closeFd(stdin_); }
void ChildProcess::closeStdout() { closeFd(stdout_); }
void ChildProcess::signal(int number) {
  // After reaping, the pid may belong to another process.
  if (!reaped_) kill(pid_, number);
}

bool ChildProcess::readStdout(std::string& into, milliseconds timeout) {
  if (stdout_ < 0) return false;
  pollfd watched{stdout_, POLLIN, 0};
  int ready = poll(&watched, 1, static_cast<int>(timeout.count()));
  // A timeout or an interrupted poll is not the end, so it returns true with nothing appended.
  if (ready <= 0) return ready == 0 || errno == EINTR;
  char buffer[65536];
  ssize_t got = read(stdout_, buffer, sizeof buffer);
  if (got <= 0) return got < 0 && errno == EINTR;
  into.append(buffer, static_cast<std::size_t>(got));
  return true;
}

std::string ChildProcess::drainStderr() {
  std::string text;
  if (stderr_ < 0) return text;
  // Non-blocking, so a descendant still holding the pipe open can't stall the read.
  fcntl(stderr_, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t got; (got = read(stderr_, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

std::optional<int> ChildProcess::waitExit(milliseconds timeout) {
  if (reaped_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Checked before the deadline, so a zero timeout still gets one look.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
      reaped_ = true;
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

CommandResult runCommand(const std::vector<std::string>& argv, milliseconds timeout) {
  ChildProcess child(argv);
  child.closeStdin();
  CommandResult result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && child.readStdout(result.output, milliseconds(50))) {
  }
  // Exit gets what reading left: if stdout ends 1200 ms into 5000, 3800 remain.
  auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
  std::optional<int> status = child.waitExit(std::max(left, milliseconds(0)));
  result.succeeded = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  // Without a status the child is still running; its destructor kills it on return.
  if (status) result.errors = child.drainStderr();
  return result;
}

}  // namespace mictest
