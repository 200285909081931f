// A parallel loop: runs body(w) for w = 0 … count−1 all at once, one thread
// each (the caller's thread takes w = 0), and returns when every call is done.
#pragma once

#include <cstddef>
#include <functional>

void parallelLoop(std::size_t count, const std::function<void(std::size_t)>& body);

// The number of processors this process may run on (at least 1).
std::size_t activeProcessors();
