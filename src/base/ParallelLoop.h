// Work spread over threads, and its failures carried back.
//
// No exception may escape a thread (it would end the process with no
// message): each worker's is caught, and once every worker has stopped, the
// first one is thrown again on the calling thread, where the statement turns
// it into its error message.
#pragma once

#include <cstddef>
#include <functional>

// Runs body(w) for w = 0 … workers−1 all at once, one thread each; the
// calling thread takes w = 0, and all of it when one worker suffices.
// Returns when every call is done; then throws the first exception thrown.
void parallelLoop(std::size_t workers, const std::function<void(std::size_t)>& body);

// Runs body(worker, job) for every job = 0 … jobs−1 on `workers` workers
// (as parallelLoop), each claiming the next job in order when done with its
// last. After a failure no job is handed out any more; the first exception
// is thrown once every worker has stopped.
void parallelJobs(std::size_t workers, std::size_t jobs,
                  const std::function<void(std::size_t worker, std::size_t job)>& body);

// The number of processors this process may run on (at least 1).
std::size_t activeProcessors();
