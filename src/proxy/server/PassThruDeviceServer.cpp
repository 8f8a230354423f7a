#include "proxy/server/PassThruDeviceServer.h"

#include <memory>

#include "j2534/Exception.h"
#include "proxy/server/PassThruDeviceProxy.h"

namespace Velmar::J2534::Proxy::Server {

PassThruDeviceServer::PassThruDeviceServer(ILog& log) : log_(log) {}

PassThruDeviceServer::~PassThruDeviceServer() {
  {
    std::lock_guard lock(listenerMutex_);
    shuttingDown_ = true;
    if (listener_ != nullptr) listener_->Close();
  }
  if (thread_.joinable()) thread_.join();
}

void PassThruDeviceServer::State(ServerState value) {
  if (value == state_) return;
  state_ = value;
  log_.Info("State: " + ToString(value));
}

std::shared_future<void> PassThruDeviceServer::Start(int32_t port, std::stop_token cancellation) {
  if (state_ != ServerState::Idle) {
    constexpr const char* kRunning = "Cannot start server because it is already running";
    log_.Error(kRunning);
    throw InvalidOperationException(kRunning);
  }
  cancellation_ = std::move(cancellation);
  port_ = port > 0 ? port : DefaultTcpPort;
  State(ServerState::Starting);
  std::shared_future<void> done = finished_.get_future().share();
  thread_ = std::thread([this] {
    AcceptLoop();
    finished_.set_value();
  });
  return done;
}

bool PassThruDeviceServer::StopRequested() const {
  return cancellation_.stop_requested();
}

void PassThruDeviceServer::AcceptLoop() {
  try {
    while (!StopRequested()) {
      // An impossible port is refused before the state changes, as creating a listener would.
      if (port_ > 65535) throw ArgumentOutOfRangeException("port");
      State(ServerState::WaitingForConnection);
      Platform::TcpListener listener = Platform::TcpListener::Listen(port_);
      {
        std::lock_guard lock(listenerMutex_);
        if (shuttingDown_) return;
        listener_ = &listener;
      }
      struct ForgetListener {
        PassThruDeviceServer& server;
        ~ForgetListener() {
          std::lock_guard lock(server.listenerMutex_);
          server.listener_ = nullptr;
        }
      } forget{*this};

      std::unique_ptr<PassThruDeviceProxy> proxy;
      try {
        Platform::TcpConnection connection = listener.Accept();
        State(ServerState::AcceptingConnection);
        if (connection.Connected()) {
          State(ServerState::Connected);
          proxy = std::make_unique<PassThruDeviceProxy>(
              std::move(connection), [this](ServerState state) { OnProxyStateChanged(state); }, log_);
          proxy->Run(cancellation_);
        }
      } catch (const std::exception& error) {
        if (ShuttingDown()) return;
        log_.Error(error.what());
      }
      if (proxy) proxy->Dispose();
      proxy.reset();
      std::lock_guard lock(listenerMutex_);
      listener.Close();
      listener_ = nullptr;
    }
  } catch (const Exception& error) {
    log_.Error("Fatal error: " + error.FullDescription());
  } catch (const std::exception& error) {
    log_.Error(std::string("Fatal error: Exception: ") + error.what());
  }
}

bool PassThruDeviceServer::ShuttingDown() {
  std::lock_guard lock(listenerMutex_);
  return shuttingDown_;
}

}  // namespace Velmar::J2534::Proxy::Server
