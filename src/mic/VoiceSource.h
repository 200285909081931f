// The source the helper records from: one that carries the server's voice
// processing (echo cancellation, noise suppression and gain control). When
// the user's default source already is an echo-cancelled source it is used
// as it is; otherwise a canceller is loaded over the default source and sink
// for this run only, and its source is used.
//
// Ownership: owns the canceller module it loaded (unloaded on destruction);
// borrows the connection, which must outlive it. Threads: main thread only.
#pragma once

#include "LoadedModule.h"
#include "PulseConnection.h"

#include <optional>

namespace mic {

class VoiceSource {
 public:
  // Throws PulseError when no voice-processed source can be had: no default
  // source, a monitor as default source, or a canceller the server refuses.
  explicit VoiceSource(PulseConnection& pulse);

  const SourceFacts& facts() const { return facts_; }

 private:
  std::optional<LoadedModule> canceller_;
  SourceFacts facts_;
};

}  // namespace mic
