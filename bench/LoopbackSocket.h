// A TCP socket bound to 127.0.0.1 on a port of the system's choice: the echo process listens on
// one, and a free port for the proxy is found with one.
#pragma once

#include <cstdint>

namespace Tarvik32Bench {

// The socket's descriptor (close-on-exec); its port goes to `port`. Raises std::runtime_error.
int BindLoopbackSocket(int32_t& port);

}  // namespace Tarvik32Bench
