// A server module that this process loaded and must unload again. The
// server keeps a module after the client that loaded it has gone, so every
// way out of the helper has to pass through this destructor for the user's
// audio setup to be left as it was found.
//
// Ownership: owns the module's index; borrows the connection, which must
// outlive it. Threads: main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace mic {

class PulseConnection;

class LoadedModule {
 public:
  // Loads `name` with `arguments`; throws PulseError when the server refuses.
  LoadedModule(PulseConnection& pulse, const std::string& name, const std::string& arguments);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  std::uint32_t index() const { return index_; }

 private:
  PulseConnection& pulse_;
  std::uint32_t index_;
};

}  // namespace mic
