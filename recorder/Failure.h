// The recorder library's one error: a message, thrown when a database can't
// be created or written. Writing a fixture has no partial success to report.
#pragma once

#include <stdexcept>
#include <string>

namespace recorder {

struct Failure : std::runtime_error {
  explicit Failure(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace recorder
