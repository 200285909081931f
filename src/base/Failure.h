// Failure: the one error this system throws. It carries the text the user
// is shown, unchanged, as what(); whoever catches it at a boundary (the
// command line, a virtual table's callback, a worker thread) passes that
// text on.
#pragma once

#include <stdexcept>
#include <string>

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& description) : std::runtime_error(description) {}
  std::string description() const { return what(); }
};
