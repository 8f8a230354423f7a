/*
 * One helper polls a byte count every 2 ms against a 5-second steady-clock deadline. The other
 * calls a write every 10 ms, up to 200 times, and turns the first J2534 Exception into its
 * message. The connection overload only feeds Available() into the generic poller.
 */
#include "SocketTestSupport.h"

#include <chrono>
#include <thread>

#include "j2534/Exception.h"

namespace TestSupport {

bool AwaitBytes(const std::function<size_t()>& waiting, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (waiting() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool AwaitBytes(Velmar::Platform::TcpConnection& connection, size_t count) {
  return AwaitBytes([&] { return connection.Available(); }, count);
}

std::optional<std::string> WriteUntilFailure(const std::function<void()>& write) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    try {
      write();
    } catch (const Velmar::J2534::Exception& error) {
      // Only Velmar::J2534::Exception ends the loop here; an exception of any other type
      // propagates out of WriteUntilFailure.
      return error.Message();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace TestSupport
