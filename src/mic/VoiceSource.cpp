#include "VoiceSource.h"

#include "PulseError.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace mic {

namespace {

// PulseAudio names the canceller's driver after the module; PipeWire's pulse
// server puts its canceller's nodes in a group named after it.
bool isEchoCancelled(const SourceFacts& source) {
  return source.driver.starts_with("module-echo-cancel") || source.nodeGroup.starts_with("echo-cancel");
}

std::string quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Analog gain control stays off: it works by moving the microphone's own
// volume, and that change would outlive the helper. Digital gain control
// gives the same levelling inside the canceller.
std::string cancellerArguments(const DefaultDevices& masters, const std::string& ownName) {
  std::string arguments =
      "aec_method=webrtc aec_args=\"analog_gain_control=0 digital_gain_control=1\""
      " source_name=" +
      ownName + " sink_name=" + ownName +
      "_reference"
      " source_master=" +
      quoted(masters.source);
  if (!masters.sink.empty()) arguments += " sink_master=" + quoted(masters.sink);
  return arguments;
}

// The canceller's source may be announced a little after the module load
// is acknowledged (PipeWire builds its nodes asynchronously).
SourceFacts awaitSource(PulseConnection& pulse, const std::string& name) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (auto source = pulse.source(name)) return *source;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw PulseError(PA_ERR_NOENTITY);
}

}  // namespace

VoiceSource::VoiceSource(PulseConnection& pulse) {
  DefaultDevices defaults = pulse.defaultDevices();
  if (defaults.source.empty()) throw PulseError(PA_ERR_NOENTITY);
  std::optional<SourceFacts> current = pulse.source(defaults.source);
  if (!current) throw PulseError(PA_ERR_NOENTITY);
  // A monitor is what the machine plays, not what the microphone hears.
  if (current->isMonitor) throw PulseError(PA_ERR_NOTSUPPORTED);
  if (isEchoCancelled(*current)) {
    facts_ = *current;
    return;
  }
  std::string ownName = "kestrin_voice_" + std::to_string(getpid());
  canceller_.emplace(pulse, "module-echo-cancel", cancellerArguments(defaults, ownName));
  facts_ = awaitSource(pulse, ownName);
}

}  // namespace mic
