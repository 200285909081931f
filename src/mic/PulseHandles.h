// Owning handles for the PulseAudio client objects the helper creates, so
// that every early return and every exception releases them.
//
// Unref'ing a context or a stream does not disconnect it: the owners
// (`PulseConnection`, `CaptureStream`) disconnect first, under the mainloop
// lock, then let these handles drop their reference.
#pragma once

#include <pulse/pulseaudio.h>

#include <memory>

namespace mic {

struct MainloopFree {
  void operator()(pa_threaded_mainloop* loop) const { pa_threaded_mainloop_free(loop); }
};
struct ContextUnref {
  void operator()(pa_context* context) const { pa_context_unref(context); }
};
struct StreamUnref {
  void operator()(pa_stream* stream) const { pa_stream_unref(stream); }
};
struct OperationUnref {
  void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

using MainloopHandle = std::unique_ptr<pa_threaded_mainloop, MainloopFree>;
using ContextHandle = std::unique_ptr<pa_context, ContextUnref>;
using StreamHandle = std::unique_ptr<pa_stream, StreamUnref>;
using OperationHandle = std::unique_ptr<pa_operation, OperationUnref>;

}  // namespace mic
