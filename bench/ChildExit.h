// The end of a child process of the benchmark: waited for a while, then forced.
#pragma once

#include <cstdint>

#include <sys/types.h>

namespace Tarvik32Bench {

// Waits up to patienceMs for the child to end, then kills it and waits for that.
void AwaitChildExit(pid_t child, int32_t patienceMs);

}  // namespace Tarvik32Bench
