#include "CaptureStream.h"

#include "BufferRecord.h"
#include "PulseError.h"

#include <time.h>

#include <cmath>

namespace mic {

namespace {

// The fragment size asked for, and the size records are gathered to; each
// record carries the frame count it actually holds.
constexpr std::uint32_t kFramesPerFragment = 4096;

// How far a chunk's start time may stray from the end of the record it
// would extend and still count as continuing it. Timing updates correct the
// interpolated latency by a few milliseconds, at times by a whole chunk; what
// the server drops when a reader falls behind is seconds of audio.
constexpr double kLargestJitterSeconds = 0.05;

// ADJUST_LATENCY makes one fragment the source's latency target, instead of
// the source's largest buffer, so audio reaches us within about a fragment.
// The timing flags keep the latency figure current between updates.
// FAIL_ON_SUSPEND: a suspended source would otherwise give silence forever.
// DONT_MOVE: if our source disappears, recording whatever the server moves
// us to would be capture without voice processing.
constexpr pa_stream_flags_t kFlags =
    static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                   PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_FAIL_ON_SUSPEND | PA_STREAM_DONT_MOVE);

double wallClockSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

CaptureStream::CaptureStream(PulseConnection& pulse, const SourceFacts& source, RecordWriter& writer,
                             std::function<void()> onLost)
    : pulse_(pulse), source_(source), writer_(writer), onLost_(std::move(onLost)) {}

CaptureStream::~CaptureStream() {
  if (!stream_) return;
  PulseConnection::Lock lock(pulse_);
  pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
  pa_stream_set_read_callback(stream_.get(), nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_.get()))) pa_stream_disconnect(stream_.get());
  stream_.reset();
}

void CaptureStream::start() {
  PulseConnection::Lock lock(pulse_);
  // No media role on purpose: the server's role policies could lower or
  // pause other audio for a "phone" stream, and the helper must not.
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, source_.spec.rate, source_.spec.channels};
  const pa_channel_map* map = pa_channel_map_compatible(&source_.channelMap, &spec) ? &source_.channelMap : nullptr;
  stream_.reset(pa_stream_new(pulse_.context(), "Voice capture", &spec, map));
  if (!stream_) throw PulseError(pulse_.lastError());
  pa_stream_set_state_callback(stream_.get(), stateChanged, this);
  pa_stream_set_read_callback(stream_.get(), readable, this);

  pa_buffer_attr attributes{};
  attributes.maxlength = attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
  attributes.fragsize = static_cast<std::uint32_t>(pa_frame_size(&spec)) * kFramesPerFragment;
  if (pa_stream_connect_record(stream_.get(), source_.name.c_str(), &attributes, kFlags) < 0) {
    throw PulseError(pulse_.lastError());
  }
  for (;;) {
    pa_stream_state_t state = pa_stream_get_state(stream_.get());
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) throw PulseError(pulse_.lastError());
    pulse_.wait();
  }
  spec_ = *pa_stream_get_sample_spec(stream_.get());
  ready_ = true;
}

void CaptureStream::stateChanged(pa_stream* stream, void* data) {
  auto* self = static_cast<CaptureStream*>(data);
  if (self->ready_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
    self->ready_ = false;
    self->lossCode_ = self->pulse_.lastError();
    if (self->onLost_) self->onLost_();
  }
  self->pulse_.signal();
}

// The server hands over chunks of a few milliseconds; a record per chunk
// would cost the writer a thread switch and a write every few milliseconds.
// Chunks are gathered into a record of the size asked for, as long as each
// one follows the last without a gap: a hole in the stream, or a start time
// that does not continue the record's (data the server dropped), begins a
// new record so that every record's start time stays true. Within a record
// the frames' times follow from the first one's, so the latency's jitter
// does not reach them.
void CaptureStream::readable(pa_stream* stream, std::size_t, void* data) {
  auto* self = static_cast<CaptureStream*>(data);
  for (;;) {
    const void* samples = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &samples, &bytes) < 0 || bytes == 0) return;
    if (samples == nullptr) {
      self->handPending();
    } else {
      self->gather(samples, static_cast<std::uint32_t>(bytes / pa_frame_size(&self->spec_)));
    }
    pa_stream_drop(stream);
  }
}

void CaptureStream::gather(const void* samples, std::uint32_t frames) {
  double start = startTimeNow();
  if (pending_ && std::fabs(start - pending_->endTime()) > kLargestJitterSeconds) handPending();
  if (!pending_) pending_.emplace(spec_.rate, start);
  pending_->append(samples, frames, spec_.channels);
  if (pending_->frames() >= kFramesPerFragment) handPending();
}

void CaptureStream::handPending() {
  if (pending_ && pending_->frames() > 0) writer_.enqueue(std::move(*pending_).finish());
  pending_.reset();
}

double CaptureStream::startTimeNow() {
  double now = wallClockSeconds();
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream_.get(), &latency, &negative) != 0 || negative != 0 || latency == 0) return now;
  return now - static_cast<double>(latency) * 1e-6;
}

}  // namespace mic
