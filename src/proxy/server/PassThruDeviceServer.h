// The TCP server: listens on 127.0.0.1 and serves one client connection at a time on its own
// thread, opening a new listener for every connection.
#pragma once

#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "platform/TcpSocket.h"
#include "proxy/server/ILog.h"
#include "proxy/server/ServerState.h"

namespace Velmar::J2534::Proxy::Server {

class PassThruDeviceServer {
 public:
  static constexpr int32_t DefaultTcpPort = 52534;

  explicit PassThruDeviceServer(ILog& log);
  // Stops a loop that is still running (closing its listener) and waits for it.
  ~PassThruDeviceServer();
  PassThruDeviceServer(const PassThruDeviceServer&) = delete;
  PassThruDeviceServer& operator=(const PassThruDeviceServer&) = delete;

  // Starts the accept loop; the future completes when the loop has ended. A port of 0 or below
  // means DefaultTcpPort. A second call fails with InvalidOperationException.
  std::shared_future<void> Start(int32_t port, std::stop_token cancellation);

  ServerState State() const noexcept { return state_; }
  // Stores and logs a change of state; repeats are not logged.
  void State(ServerState value);
  void OnProxyStateChanged(ServerState value) { State(value); }

  int32_t Port() const noexcept { return port_; }

 private:
  void AcceptLoop();
  bool StopRequested() const;
  bool ShuttingDown();

  ILog& log_;
  int32_t port_ = 0;
  ServerState state_ = ServerState::Idle;
  std::stop_token cancellation_;
  std::promise<void> finished_;
  std::thread thread_;

  // Lets the destructor end a loop that is blocked waiting for a connection.
  std::mutex listenerMutex_;
  Platform::TcpListener* listener_ = nullptr;
  bool shuttingDown_ = false;
};

}  // namespace Velmar::J2534::Proxy::Server
