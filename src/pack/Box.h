// Box coordinates, shared by sealed and open recordings: positions and sizes
// are unsigned 16-bit values on a fixed scale of 52428 units per screen width
// or height. A position P stands for P / 52428 - 0.125 of the screen (so the
// range reaches a little beyond both edges); a size S stands for S / 52428.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pack {

inline constexpr double boxScale = 52428;
inline constexpr double boxOrigin = 0.125;
// Stored coordinates are multiples of this many units.
inline constexpr int boxStep = 8;

inline double boxPosition(std::uint16_t position) { return position / boxScale - boxOrigin; }
inline double boxSize(std::uint16_t size) { return size / boxScale; }

// A fraction of the screen in box units: rounded half away from zero, clamped
// to 16 bits (NaN to the top) and brought down to a multiple of boxStep.
// Positions are offset by boxOrigin before they come here.
inline std::uint16_t boxUnits(double fraction) {
  constexpr auto mask = static_cast<std::uint16_t>(~(boxStep - 1));
  double scaled = std::round(fraction * boxScale);
  double clamped = std::isnan(scaled) ? 65535.0 : std::clamp(scaled, 0.0, 65535.0);
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(clamped) & mask);
}

// One sighting's box as stored for a sealed recording.
struct BoxCoordinates {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t w = 0;
  std::uint16_t h = 0;

  bool operator==(const BoxCoordinates&) const = default;
};

// A box with its text, as the sighting placement of open recordings makes it.
struct Box {
  std::string text;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t w = 0;
  std::uint16_t h = 0;

  bool operator==(const Box&) const = default;
};

}  // namespace pack

template <>
struct std::hash<pack::Box> {
  std::size_t operator()(const pack::Box& box) const noexcept {
    std::uint64_t place = (std::uint64_t{box.x} << 48) | (std::uint64_t{box.y} << 32) | (std::uint64_t{box.w} << 16) |
                          std::uint64_t{box.h};
    return std::hash<std::string>{}(box.text) ^ (std::hash<std::uint64_t>{}(place)*0x9E3779B97F4A7C15ull);
  }
};
