// A PulseAudio daemon of the tests' own, in a private 0700 runtime folder.
// Its devices:
//   room      a null sink; tests play sounds into it
//   mic       the default source, remapped from room's monitor
//   speakers  a null sink, the default output
// The microphone has a sink of its own: a microphone that hears the
// canceller's master sink can hang the daemon.
//
// While it exists, the test process's XDG_RUNTIME_DIR, HOME and PULSE_SERVER
// point into its folder, so the daemon, pactl and the helper never read the
// developer's real audio setup. The destructor stops the daemon by its pid
// and removes the folder.
//
// Threads: one test thread.
#pragma once

#include "mic/ChildProcess.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mictest {

class PrivateAudioServer {
 public:
  // Whether the `pulseaudio` program is installed at all.
  static bool installed();

  // Starts the daemon and waits until it answers; throws std::runtime_error
  // (with the daemon's log) when it does not.
  PrivateAudioServer();
  ~PrivateAudioServer();

  const std::string& folder() const { return folder_; }

  // `pactl` with `arguments`; throws std::runtime_error when it fails.
  std::string pactl(const std::vector<std::string>& arguments) const;
  // `pactl list modules short`, one line per module.
  std::set<std::string> modules() const;
  // The sample rate of the first non-monitor source whose driver is `driver`.
  std::optional<double> sourceRate(const std::string& driver) const;

  // Back to the state after start: default devices, no module a test loaded.
  void restore() const;

 private:
  void awaitAnswer();
  void stop();

  std::string folder_;
  std::map<std::string, std::optional<std::string>> savedEnvironment_;
  std::unique_ptr<ChildProcess> daemon_;
  std::set<std::string> baseline_;
};

}  // namespace mictest
