// The helper's connection to the audio server: a threaded mainloop and one
// context on it, plus the few synchronous requests the helper makes (server
// defaults, a source's description, loading and unloading a module).
//
// Ownership: the connection owns its mainloop thread and its context; the
// destructor disconnects and stops the thread. Streams and modules made
// through it must be released before it is destroyed.
//
// Threads: the requests and `connect` are called from the main thread
// without holding the lock; they take it themselves and sleep on the
// mainloop until the server answers. Code that touches pa_* objects directly
// (the capture stream) holds a `Lock` while doing so. Callbacks run on the
// mainloop thread with the lock held and wake waiters through `signal`.
#pragma once

#include "PulseHandles.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mic {

// What the helper needs to know about a source.
struct SourceFacts {
  std::string name;
  std::string driver;     // e.g. "module-echo-cancel.c" on PulseAudio
  std::string nodeGroup;  // PipeWire's "node.group" property, "" when absent
  bool isMonitor = false;
  std::uint32_t ownerModule = PA_INVALID_INDEX;
  pa_sample_spec spec{};
  pa_channel_map channelMap{};
};

struct DefaultDevices {
  std::string source;
  std::string sink;
};

class PulseConnection {
 public:
  // Holds the mainloop lock for its scope. Not for use inside callbacks,
  // which already run under the lock.
  class Lock {
   public:
    explicit Lock(PulseConnection& pulse) : loop_(pulse.loop_.get()) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  PulseConnection();
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Starts the mainloop thread and connects to the server named by the
  // client configuration (PULSE_SERVER and friends). Never spawns a server:
  // a missing one fails at once. Throws PulseError.
  void connect();

  pa_context* context() const { return context_.get(); }
  // The context's last error code; call under the lock.
  int lastError() const { return pa_context_errno(context_.get()); }
  // Sleeps until a callback signals; call under the lock.
  void wait() { pa_threaded_mainloop_wait(loop_.get()); }
  // Wakes the waiter; call from callbacks.
  void signal() { pa_threaded_mainloop_signal(loop_.get(), 0); }

  // Requests; each throws PulseError when the server refuses or the
  // connection fails.
  DefaultDevices defaultDevices();
  // Empty when the server has no source of that name.
  std::optional<SourceFacts> source(const std::string& name);
  std::uint32_t loadModule(const std::string& name, const std::string& arguments);
  // Best effort: a connection that has already failed unloads nothing (the
  // server then unloads nothing either, which is why callers unload early).
  void unloadModule(std::uint32_t index) noexcept;

 private:
  // Sleeps until `operation` has finished or was cancelled by a failing
  // connection; call under the lock. Throws PulseError for a null operation.
  void await(pa_operation* operation);
  void requireReady() const;

  MainloopHandle loop_;
  ContextHandle context_;
  bool started_ = false;
};

}  // namespace mic
