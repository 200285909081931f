// Random: a small deterministic generator (xoshiro256** seeded through
// splitmix64) with the few draws synthetic content needs. The standard
// distributions are not used because their results differ between library
// implementations, and the same seed must give the same store everywhere.
//
// A value; one thread at a time.
#pragma once

#include <cstdint>
#include <span>

namespace recorder {

class Random {
 public:
  explicit Random(std::uint64_t seed);
  // Seeds from several numbers, so that e.g. (seed, recording id) streams are
  // independent of one another.
  Random(std::uint64_t seed, std::uint64_t stream);

  std::uint64_t next();
  // Uniform in [0, bound); bound > 0.
  std::uint64_t below(std::uint64_t bound);
  // Uniform in [low, high], inclusive.
  std::int64_t between(std::int64_t low, std::int64_t high);
  // Uniform in [0, 1).
  double unit();
  bool chance(double probability) { return unit() < probability; }
  template <typename T>
  const T& pick(std::span<const T> items) {
    return items[below(items.size())];
  }

 private:
  std::uint64_t state_[4];
};

}  // namespace recorder
