// The reasons for the helper to stop capturing, and the main thread's wait
// for the first of them: the end of standard input (the normal stop), a
// termination signal, or a report from another thread (a failed write, a
// lost capture stream).
//
// Construct it before any other thread exists: it blocks the termination
// signals for the whole process, so that they are only ever received here
// and the helper can unload its module before it dies of them.
//
// Ownership: owns a signalfd and an eventfd. Threads: `report` from any
// thread; everything else from the main thread.
#pragma once

#include <atomic>

namespace mic {

enum class StopCause { None, InputEnded, OutputFailed, CaptureLost, Signalled };

class StopEvents {
 public:
  // Throws std::system_error when the descriptors cannot be made.
  StopEvents();
  ~StopEvents();
  StopEvents(const StopEvents&) = delete;
  StopEvents& operator=(const StopEvents&) = delete;

  // The first report wins; later ones are ignored. Async-signal-safe.
  void report(StopCause cause) noexcept;

  // Reads and discards standard input until one of the causes happens.
  StopCause wait();

  // The signal received, when `wait` returned Signalled.
  int signalNumber() const { return signalNumber_; }

  // Restores the signals' default actions and delivers `signal` to the
  // process again, so that the parent sees how the helper ended.
  [[noreturn]] static void dieOf(int signal);

 private:
  bool inputEnded();

  int signals_ = -1;
  int reports_ = -1;
  int signalNumber_ = 0;
  std::atomic<StopCause> reported_{StopCause::None};
};

}  // namespace mic
