/*
 * Runs the TCP accept loop on a worker thread started by Start: each turn opens a listener through
 * the factory, accepts one connection and hands it to a PassThruDeviceProxy, whose Run blocks
 * until that client ends or a stop arrives. The proxy is then disposed, the listener closed, and
 * the next turn begins. State changes from both the loop and the proxy go through State, which
 * logs only real changes. The destructor raises the server's own stop and wakes a blocked Accept
 * with a loopback connection before joining the thread.
 */
#include "proxy/server/PassThruDeviceServer.h"

#include <array>
#include <chrono>
#include <memory>
#include <utility>

#include "j2534/Exception.h"
#include "proxy/server/PassThruDeviceProxy.h"

namespace Velmar::J2534::Proxy::Server {

PassThruDeviceServer::PassThruDeviceServer(ILog& log, ListenerFactory openListener)
    : log_(log), openListener_(std::move(openListener)) {}

PassThruDeviceServer::~PassThruDeviceServer() {
  stop_.request_stop();
  if (!thread_.joinable()) return;
  // The wait for a connection is not interrupted by the stop request: a connection of our own
  // ends it, and the loop then sees the request.
  while (running_) {
    try {
      const int32_t port = listeningPort_;
      if (port != 0) {
        // The connection only has to reach Accept; it is closed when it leaves scope at the break.
        Platform::TcpConnection wake = Platform::TcpConnection::ConnectLoopback(port);
        break;
      }
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  thread_.join();
}

void PassThruDeviceServer::State(ServerState value) {
  // exchange stores and returns the old value in one step, so a repeat of the current state is not
  // logged.
  if (state_.exchange(value) == value) return;
  LogState(value);
}

void PassThruDeviceServer::LogState(ServerState value) {
  // The lines of the seven states are built once: the state changes twice per command.
  static const std::array<std::string, std::size(kServerStateMembers)> lines = [] {
    std::array<std::string, std::size(kServerStateMembers)> built;
    // Index i matches the enum value because the members are numbered 0 to 6 in order.
    for (size_t i = 0; i < built.size(); ++i) built[i] = "State: " + ToString(static_cast<ServerState>(i));
    return built;
  }();
  const auto index = static_cast<size_t>(value);
  if (index < lines.size()) {
    log_.Info(lines[index]);
  } else {
    log_.Info("State: " + ToString(value));
  }
}

std::shared_future<void> PassThruDeviceServer::Start(int32_t port, std::stop_token cancellation) {
  ServerState idle = ServerState::Idle;
  // Only the call that finds the state Idle proceeds; any call made once the state has left Idle
  // fails here.
  if (!state_.compare_exchange_strong(idle, ServerState::Starting)) {
    constexpr const char* kRunning = "Cannot start server because it is already running";
    log_.Error(kRunning);
    throw InvalidOperationException(kRunning);
  }
  cancellation_ = std::move(cancellation);
  // For example, Start(0) or Start(-1) listens on 52534.
  port_ = port > 0 ? port : DefaultTcpPort;
  LogState(ServerState::Starting);
  std::shared_future<void> done = finished_.get_future().share();
  // Set before the thread exists, so the destructor's wake-up loop sees it true even if the thread
  // has not begun.
  running_ = true;
  thread_ = std::thread([this] {
    AcceptLoop();
    running_ = false;
    finished_.set_value();
  });
  return done;
}

bool PassThruDeviceServer::StopRequested() const {
  return stop_.stop_requested() || cancellation_.stop_requested();
}

void PassThruDeviceServer::AcceptLoop() {
  try {
    // Checked once per connection; a stop raised while serving reaches the proxy's Run through
    // both tokens, and the loop ends at the next turn.
    while (!StopRequested()) {
      // An impossible port is refused before the state changes, as creating a listener would.
      if (port_ > 65535) throw ArgumentOutOfRangeException("port");
      State(ServerState::WaitingForConnection);
      Platform::TcpListener listener = openListener_(port_);
      listeningPort_ = listener.Port();

      std::unique_ptr<PassThruDeviceProxy> proxy;
      try {
        Platform::TcpConnection connection = listener.Accept();
        State(ServerState::AcceptingConnection);
        // A connection that is not connected is dropped, and the next turn opens a new listener.
        if (connection.Connected()) {
          State(ServerState::Connected);
          proxy = std::make_unique<PassThruDeviceProxy>(
              std::move(connection), [this](ServerState state) { OnProxyStateChanged(state); }, log_);
          proxy->Run(cancellation_, stop_.get_token());
        }
      } catch (const std::exception& error) {
        log_.Error(error.what());
      } catch (...) {
        log_.Error("An unknown error occurred.");
      }
      // Dispose releases the device without closing it in the library before the proxy is
      // destroyed.
      if (proxy) proxy->Dispose();
      proxy.reset();
      listener.Close();
    }
  } catch (const Exception& error) {
    log_.Error("Fatal error: " + error.FullDescription());
  } catch (const std::exception& error) {
    log_.Error(std::string("Fatal error: Exception: ") + error.what());
  } catch (...) {
    log_.Error("Fatal error: Exception: An unknown error occurred.");
  }
}

}  // namespace Velmar::J2534::Proxy::Server
