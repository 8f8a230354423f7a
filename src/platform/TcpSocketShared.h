// What both platform sides of TcpSocket share: the checks made before any system call. Internal
// to the platform layer.
#pragma once

#include <cstdint>

namespace Velmar::Platform::TcpSocketShared {

inline constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1, host byte order

// A port outside 0..65535: ArgumentOutOfRangeException("port").
void CheckPort(int32_t port);
// An operation on a closed socket: InvalidOperationException("The socket is closed.").
[[noreturn]] void ThrowClosed();

}  // namespace Velmar::Platform::TcpSocketShared
