// A request to the audio server that failed, carrying the server's error
// code. `what()` is the library's own description of the code (pa_strerror),
// which is the text the helper shows after its failure prefixes.
#pragma once

#include <pulse/error.h>

#include <stdexcept>

namespace mic {

class PulseError : public std::runtime_error {
 public:
  explicit PulseError(int code) : std::runtime_error(describe(code)), code_(code) {}
  int code() const { return code_; }

 private:
  static const char* describe(int code) {
    const char* text = pa_strerror(code);
    return text != nullptr ? text : "Unknown error code";
  }
  int code_;
};

}  // namespace mic
