// A success value or a failure message: what operations return when the
// caller decides what a failure means (instead of catching an exception).
#pragma once

#include <string>
#include <utility>
#include <variant>

template <typename T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  static Result failure(std::string message) { return Result(Failed{std::move(message)}); }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  struct Failed {
    std::string message;
  };
  explicit Result(Failed failed) : state_(std::in_place_index<1>, std::move(failed)) {}
  std::variant<T, Failed> state_;
};
