// What the kernel reports of a process or a thread under /proc: the tests
// wait for one to be blocked in a given system call (a writer in its open of
// a FIFO, say) instead of sleeping for a while and hoping it got there.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

namespace testing_support {

// The system call (SYS_… number) that thread tid of process pid is blocked
// in, sleeping; -1 when it runs, has ended or is in none. tid 0 stands for
// the process's main thread.
long blocked_in_syscall(pid_t pid, pid_t tid = 0);

// The process group of process pid; -1 when it has ended (or is a zombie,
// ended but not yet collected by its parent).
pid_t process_group(pid_t pid);

// The processes of group pgid that have not ended (zombies left out).
std::vector<pid_t> live_processes_in_group(pid_t pgid);

// Polls done until it is true, every millisecond; false when it still is
// not after deadline_seconds. The deadline is there only so that a fault
// ends the test: a test passes as soon as done is true.
bool wait_until(const std::function<bool()>& done, int deadline_seconds = 60);

// The bytes this process has read through read(2) and its kin so far, as
// the kernel counts them (rchar of /proc/self/io); -1 when it does not say.
// The difference across a call is what the call read from files, whatever
// the buffers in between.
long long bytes_read_by_process();
// The read system calls (read, pread, readv …, not those the kernel's ring
// does) this process has made so far, as /proc/self/io counts them; -1 when
// the kernel does not count them. Each call costs one read itself, counted by
// the next: the reads between two calls are the difference less one.
long long read_calls_so_far();

}  // namespace testing_support
