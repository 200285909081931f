/*
 * Writes a sine of amplitude 0.5 as raw floats, and measures a single frequency of a capture with
 * a recurrence that keeps two values between samples.
 */
#include "mic/Tone.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>

namespace mictest {

void writeToneFile(const std::string& path, double seconds) {
  std::ofstream out(path, std::ios::binary);
  auto frames = static_cast<long>(seconds * kToneRate);
  for (long i = 0; i < frames; ++i) {
    float sample = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * kToneHz * i / kToneRate));
    auto bits = std::bit_cast<std::uint32_t>(sample);
    // Shifting puts the low byte first whatever the byte order of the machine.
    char bytes[4] = {char(bits), char(bits >> 8), char(bits >> 16), char(bits >> 24)};
    out.write(bytes, 4);
  }
}

double powerAt(const std::vector<float>& samples, double sampleRate, double frequency) {
  double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
  double previous = 0, beforePrevious = 0;
  for (float sample : samples) {
    double current = sample + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  // Not divided by the number of samples, so a longer capture gives a larger value; an empty one
  // gives 0.
  return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

}  // namespace mictest
