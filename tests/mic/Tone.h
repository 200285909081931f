// The test tone: a sine played into the private server's room, and the
// Goertzel filter that measures how much of one frequency a capture holds.
#pragma once

#include <string>
#include <vector>

namespace mictest {

inline constexpr double kToneHz = 440;
inline constexpr int kToneRate = 48000;

// Writes `seconds` of the tone as mono float32le at kToneRate.
void writeToneFile(const std::string& path, double seconds);

// The power of `samples` at `frequency` (Goertzel), in arbitrary units that
// compare between frequencies of the same samples.
double powerAt(const std::vector<float>& samples, double sampleRate, double frequency);

}  // namespace mictest
