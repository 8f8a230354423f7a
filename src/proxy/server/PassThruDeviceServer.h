// The TCP server: listens on 127.0.0.1 and serves one client connection at a time on its own
// thread, opening a new listener for every connection.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <atomic>
#include <stop_token>
#include <thread>

#include "platform/TcpSocket.h"
#include "proxy/server/ILog.h"
#include "proxy/server/ServerState.h"

namespace Velmar::J2534::Proxy::Server {

class PassThruDeviceServer {
 public:
  static constexpr int32_t DefaultTcpPort = 52534;

  // Opens the listener of one connection on 127.0.0.1 and the given port. The server uses
  // TcpListener::Listen; a test may pass one that notes the port it is asked for and listens
  // on another, so that it needs no fixed port of the machine.
  using ListenerFactory = std::function<Platform::TcpListener(int32_t port)>;

  explicit PassThruDeviceServer(ILog& log, ListenerFactory openListener = &Platform::TcpListener::Listen);
  // Stops a loop that is still running (waking a wait for a connection) and waits for it.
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
  void LogState(ServerState value);

  ILog& log_;
  ListenerFactory openListener_;
  // Read and written from more than one thread (a second Start while the loop runs), hence
  // atomic; Start claims the server by moving the state from Idle to Starting in one step.
  std::atomic<int32_t> port_ = 0;
  // The port the current listener is bound to (0 before the first): the one the destructor's
  // wake-up connection goes to.
  std::atomic<int32_t> listeningPort_ = 0;
  std::atomic<ServerState> state_ = ServerState::Idle;
  // The caller's cancellation signal, and the server's own stop raised by the destructor. The
  // loops look at both rather than link them with a std::stop_callback: destroying one while
  // its callback runs on another thread waits on a C++20 semaphore, which the Windows
  // toolchain builds on a waiter pool that can miss a wake-up.
  std::stop_token cancellation_;
  std::stop_source stop_;
  std::promise<void> finished_;
  std::thread thread_;
  std::atomic<bool> running_ = false;
};

}  // namespace Velmar::J2534::Proxy::Server
