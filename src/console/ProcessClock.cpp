#include "console/ProcessClock.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

// The process's start, in clock ticks after boot: field 22 of
// /proc/self/stat, counted after the command name, which may hold spaces and
// parentheses of its own (hence the search from the last ')').
std::optional<long long> startTicks() {
  std::ifstream file("/proc/self/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int number = 3; fields >> field; ++number) {
    if (number == 22) {
      try {
        return std::stoll(field);
      } catch (...) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// The process's start in seconds after boot.
std::optional<double> startAfterBoot() {
  static const std::optional<double> start = []() -> std::optional<double> {
    auto ticks = startTicks();
    long perSecond = sysconf(_SC_CLK_TCK);
    if (!ticks || perSecond <= 0) return std::nullopt;
    return static_cast<double>(*ticks) / static_cast<double>(perSecond);
  }();
  return start;
}

}  // namespace

namespace ProcessClock {

double secondsSinceStart() {
  auto start = startAfterBoot();
  timespec now{};
  if (!start || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
  // Both sides count from boot, so no wall-clock step (NTP, a changed date)
  // can distort the figure; the start is known to one clock tick (10 ms).
  double elapsed = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - *start;
  return elapsed > 0 ? elapsed : 0;
}

}  // namespace ProcessClock
