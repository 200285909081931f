#include "console/RealText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// Below this magnitude, and at or above 2^53 (where doubles stop holding every
// integer), the exponent form reads better than a long run of zeros.
constexpr double kSmallest = 1e-4;
constexpr double kLargest = 9007199254740992.0;  // 2^53

}  // namespace

std::string realText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  char buffer[64];
  double magnitude = std::fabs(value);
  bool plain = magnitude >= kSmallest && magnitude < kLargest;
  auto format = plain ? std::chars_format::fixed : std::chars_format::scientific;
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  std::string text(buffer, end);
  if (plain) {
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  // Shortest scientific form: "1e-05", "1.5e+16"; keep the exponent's two
  // digits and sign as written.
  return text;
}
