// Where the threads of a job run.
#pragma once

#include <thread>

namespace platform {

// The processors the program may run on (at least 1).
int usable_processors();
// Keeps a thread that has not begun yet off the processor the caller runs on.
// The kernel tends to queue a new thread there, behind its busy creator, where
// it waits for a time slice however many processors stand idle. Nothing is
// changed when the processors cannot be told apart or set.
void start_elsewhere(std::thread& t);
// Called first by a thread started so: it may run on any processor again.
void run_anywhere();

}  // namespace platform
