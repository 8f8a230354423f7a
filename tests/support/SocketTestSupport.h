// Test tooling for loopback connections: waiting (bounded) for bytes to arrive, and writing to
// a connection whose peer has gone until a write fails.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/TcpSocket.h"

namespace TestSupport {

// Waits at most 5 s until waiting() counts at least count bytes; true when they came.
bool AwaitBytes(const std::function<size_t()>& waiting, size_t count);
bool AwaitBytes(Velmar::Platform::TcpConnection& connection, size_t count);

// Calls write every 10 ms until it raises (the first writes after the peer has gone may still
// succeed) and returns the message of that error; none when 200 writes all succeed.
std::optional<std::string> WriteUntilFailure(const std::function<void()>& write);

}  // namespace TestSupport
