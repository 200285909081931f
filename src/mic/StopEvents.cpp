#include "StopEvents.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace mic {

namespace {

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

StopEvents::StopEvents() {
  sigset_t set = terminationSignals();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) throwErrno("pthread_sigmask");
  signals_ = signalfd(-1, &set, SFD_CLOEXEC);
  if (signals_ < 0) throwErrno("signalfd");
  reports_ = eventfd(0, EFD_CLOEXEC);
  if (reports_ < 0) {
    close(signals_);
    throwErrno("eventfd");
  }
}

StopEvents::~StopEvents() {
  close(signals_);
  close(reports_);
}

void StopEvents::report(StopCause cause) noexcept {
  StopCause none = StopCause::None;
  if (!reported_.compare_exchange_strong(none, cause)) return;
  std::uint64_t one = 1;
  // An eventfd write of 1 cannot block here: only one report gets through.
  [[maybe_unused]] ssize_t ignored = ::write(reports_, &one, sizeof one);
}

bool StopEvents::inputEnded() {
  char discard[4096];
  ssize_t got = ::read(STDIN_FILENO, discard, sizeof discard);
  if (got > 0) return false;
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  // End of file, or an input that cannot be read at all (closed, a
  // directory): either way no stop can arrive on it any more.
  return true;
}

StopCause StopEvents::wait() {
  pollfd watched[] = {{reports_, POLLIN, 0}, {signals_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    if (poll(watched, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return StopCause::InputEnded;
    }
    if (watched[0].revents != 0) return reported_.load();
    if (watched[1].revents != 0) {
      signalfd_siginfo info{};
      if (::read(signals_, &info, sizeof info) == sizeof info) {
        signalNumber_ = static_cast<int>(info.ssi_signo);
        return StopCause::Signalled;
      }
    }
    if ((watched[2].revents & POLLNVAL) != 0) return StopCause::InputEnded;
    if (watched[2].revents != 0 && inputEnded()) return StopCause::InputEnded;
  }
}

void StopEvents::dieOf(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t set = terminationSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  // Only reached if the signal was somehow ignored.
  std::_Exit(128 + signal);
}

}  // namespace mic
