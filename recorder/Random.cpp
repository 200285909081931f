/*
 * Expands a seed into four state words and draws from them; the bounded, ranged and fractional
 * draws each use up exactly one call of next(), so the order of calls decides what each one gets.
 */
#include "Random.h"

#include <bit>

namespace recorder {

namespace {

std::uint64_t splitmix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

Random::Random(std::uint64_t seed) : Random(seed, 0) {}

Random::Random(std::uint64_t seed, std::uint64_t stream) {
  // The stream number is mixed before it meets the seed, so neighbouring streams start from
  // unrelated values.
  std::uint64_t x = seed ^ (splitmix(stream) + 0x6A09E667F3BCC909ull);
  for (auto& word : state_) word = splitmix(x);
}

std::uint64_t Random::next() {
  std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
  std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = std::rotl(state_[3], 45);
  return result;
}

std::uint64_t Random::below(std::uint64_t bound) {
  // Multiply-shift: the slight bias is of no consequence for test content.
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(next()) * bound) >> 64);
}

std::int64_t Random::between(std::int64_t low, std::int64_t high) {
  // Both ends can come up: between(3, 5) adds below(3), which is 0 to 2, to 3. `high` must not be
  // less than `low`.
  return low + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(high - low) + 1));
}

// Keeps the top 53 bits, as many as a double holds exactly, so the result can't round up to 1.
double Random::unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

}  // namespace recorder
