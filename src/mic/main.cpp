// KestrinMicHelper: captures the microphone with the audio server's voice
// processing and streams every captured buffer to standard output as a
// buffer record (see BufferRecord.h) until standard input reaches its end.
//
// Exit status: 0 after the end of standard input or once the reader of
// standard output has gone; 2 when no voice-processed source can be had;
// 3 when the microphone cannot be started (or stops delivering). A
// termination signal ends the helper by that signal, after cleaning up.
#include "CaptureStream.h"
#include "PulseConnection.h"
#include "PulseError.h"
#include "RecordWriter.h"
#include "StopEvents.h"
#include "VoiceSource.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

struct Outcome {
  int status = 0;
  int signal = 0;  // nonzero: die of this signal instead
};

Outcome failure(int status, const char* prefix, const std::string& detail) {
  std::string message = prefix + detail + "\n";
  std::fwrite(message.data(), 1, message.size(), stderr);
  return {status, 0};
}

// Every object that holds something on the server lives in this scope, so
// that the stream is disconnected and our canceller unloaded before the
// process ends, whatever the reason it ends for.
Outcome capture(mic::StopEvents& stops) {
  mic::PulseConnection pulse;
  std::optional<mic::VoiceSource> voice;
  try {
    pulse.connect();
    voice.emplace(pulse);
  } catch (const mic::PulseError& error) {
    return failure(2, "voice processing unavailable: ", error.what());
  }

  mic::RecordWriter writer(STDOUT_FILENO, [&stops] { stops.report(mic::StopCause::OutputFailed); });
  mic::CaptureStream stream(pulse, voice->facts(), writer, [&stops] { stops.report(mic::StopCause::CaptureLost); });
  try {
    stream.start();
  } catch (const mic::PulseError& error) {
    return failure(3, "couldn't start the microphone: ", error.what());
  }

  switch (stops.wait()) {
    case mic::StopCause::Signalled: return {0, stops.signalNumber()};
    case mic::StopCause::CaptureLost:
      return failure(3, "microphone capture stopped: ", mic::PulseError(stream.lossCode()).what());
    default: return {0, 0};
  }
}

// A standard stream that is not open would be taken by the first descriptor
// the audio library opens, and records would be written into its socket.
void reserveStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR);  // takes the lowest free number: fd
  }
}

}  // namespace

int main() {
  reserveStandardStreams();
  // A write to a reader that has gone must fail with EPIPE, not kill us
  // before the canceller is unloaded.
  signal(SIGPIPE, SIG_IGN);
  mic::StopEvents stops;
  Outcome outcome = capture(stops);
  if (outcome.signal != 0) mic::StopEvents::dieOf(outcome.signal);
  return outcome.status;
}
