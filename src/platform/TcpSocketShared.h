// What the two platform sides of TcpSocket share with its platform-neutral part: the checks made
// before any system call, and the few system calls that the neutral part builds on. Internal to
// the platform layer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/TcpSocket.h"

namespace Velmar::Platform::TcpSocketShared {

inline constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1, host byte order

// A port outside 0..65535: ArgumentOutOfRangeException("port").
void CheckPort(int32_t port);
// An operation on a closed socket: InvalidOperationException("The socket is closed.").
[[noreturn]] void ThrowClosed();
// "127.0.0.1:port", for error messages.
std::string Endpoint(int32_t port);

// Implemented by each platform side:
// Closes the native socket.
void CloseSocket(SocketHandle handle) noexcept;
// Waits until the socket is readable (bytes, the end of the stream or an error) or the deadline
// has passed; true when readable.
bool WaitReadable(SocketHandle handle, std::chrono::steady_clock::time_point deadline);

}  // namespace Velmar::Platform::TcpSocketShared
