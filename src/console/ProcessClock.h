// How long this process has been running, from the kernel's record of its
// start, for the timing marks.
#pragma once

namespace ProcessClock {

// Seconds since the process started (wall clock now minus the start time);
// 0 when the start time can't be read.
double secondsSinceStart();

}  // namespace ProcessClock
