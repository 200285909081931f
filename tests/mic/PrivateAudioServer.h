// An audio server of the tests' own, in a private 0700 runtime folder: a
// PulseAudio daemon, or PipeWire with its session manager (WirePlumber) and
// its PulseAudio-protocol server (pipewire-pulse) on a session D-Bus of
// their own. Either way the helper meets it through the PulseAudio protocol.
// Its devices, loaded through pactl:
//   room      a null sink; tests play sounds into it
//   mic       the default source, remapped from room's monitor
//   speakers  a null sink, the default output
// The microphone has a sink of its own: a microphone that hears the
// canceller's master sink can hang the PulseAudio daemon.
//
// While it exists, the test process's XDG_RUNTIME_DIR, HOME, PULSE_SERVER and
// DBUS_SESSION_BUS_ADDRESS point into its folder (and the XDG folders of
// configuration and state are unset, so they fall back to that HOME), so the
// servers, pactl and the helper never read or change the developer's real
// audio setup. One server exists at a time. The destructor stops every
// process it started, by pid, and removes the folder.
//
// Threads: one test thread.
#pragma once

#include "mic/ChildProcess.h"

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace mictest {

enum class AudioServerKind { PulseAudio, PipeWire };
std::string nameOf(AudioServerKind kind);
// Failure messages name the server.
inline void PrintTo(AudioServerKind kind, std::ostream* os) { *os << nameOf(kind); }

class PrivateAudioServer {
 public:
  // Starts the server and waits until it answers with its devices in place;
  // throws std::runtime_error, with the servers' logs, when it does not
  // (a program not installed included).
  explicit PrivateAudioServer(AudioServerKind kind);
  ~PrivateAudioServer();
  PrivateAudioServer(const PrivateAudioServer&) = delete;
  PrivateAudioServer& operator=(const PrivateAudioServer&) = delete;

  AudioServerKind kind() const { return kind_; }
  const std::string& folder() const { return folder_; }

  // `pactl` with `arguments`; throws std::runtime_error when it fails.
  std::string pactl(const std::vector<std::string>& arguments) const;
  // `pactl list modules short`, one entry per module (PipeWire's own modules
  // have arguments over several lines; they are joined).
  std::set<std::string> modules() const;
  // The sample rate of the source named `name`.
  std::optional<double> sourceRate(const std::string& name) const;
  // Makes `name` the default source, and waits until the server reports it
  // (PipeWire's session manager applies a new default a moment later).
  void setDefaultSource(const std::string& name) const;

  // Back to the state after start: default devices, no module a test loaded.
  void restore() const;

 private:
  void startPulseAudio();
  void startPipeWire();
  void start(const std::vector<std::string>& argv, const std::string& log);
  void awaitSocket(const std::string& path);
  void awaitAnswer();
  void loadDevices();
  void setDefault(const std::string& what, const std::string& name) const;
  std::string logs() const;
  std::string exitedServers() const;
  void stop();

  AudioServerKind kind_;
  std::string folder_;
  std::map<std::string, std::optional<std::string>> savedEnvironment_;
  std::vector<std::unique_ptr<ChildProcess>> processes_;  // in the order started
  std::vector<std::string> logFiles_;
  std::set<std::string> baseline_;
};

}  // namespace mictest
