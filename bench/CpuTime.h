// Time a process has spent on a CPU (user and system together, every thread), from Linux's
// scheduler statistics. With the client, the proxy and the echo process sharing one CPU, it
// splits a round trip into the part each process took.
#pragma once

#include <chrono>

#include <sys/types.h>

namespace Tarvik32Bench {

// The process's time on a CPU so far (0 when it cannot be read).
std::chrono::nanoseconds ProcessCpuTime(pid_t process);

}  // namespace Tarvik32Bench
