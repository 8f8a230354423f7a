// One client connection: its command loop, the dispatch of each command to its handler, and the
// connection's one device. Commands are carried out one after another on the loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "j2534/J2534DeviceException.h"
#include "j2534/PassThruDevice.h"
#include "proxy/CommandPacket.h"
#include "proxy/ResponsePacket.h"
#include "proxy/server/ILog.h"
#include "proxy/server/ServerState.h"
#include "platform/TcpSocket.h"
#include "proxy/server/ConnectionStream.h"

namespace Velmar::J2534::Proxy::Server {

class PassThruDeviceProxy {
 public:
  using StateCallback = std::function<void(ServerState)>;

  // Idle time after which one zero byte goes to the client.
  static constexpr int32_t KeepAliveInterval = 1000;
  // Longest wait for input in one turn of the command loop.
  static constexpr int32_t PollInterval = 5;

  PassThruDeviceProxy(Platform::TcpConnection client, StateCallback stateCallback, ILog& log);
  ~PassThruDeviceProxy();
  PassThruDeviceProxy(const PassThruDeviceProxy&) = delete;
  PassThruDeviceProxy& operator=(const PassThruDeviceProxy&) = delete;

  // Serves commands until the client is closed or lost, or a stop is requested on either token
  // (the caller's cancellation, and the server's own stop when it has one).
  void Run(std::stop_token cancellation, std::stop_token serverStop = {});
  // Releases the device (without closing it in the library) and the connection; repeatable.
  void Dispose();

  // The response to one command, or none (only after Close). Never raises.
  std::unique_ptr<ResponsePacket> ProcessCommand(CommandPacket& command);

  static std::unique_ptr<ResponsePacket> CreateResponse(const CommandPacket& command, int32_t value);
  static std::unique_ptr<ResponsePacket> CreateResponse(const CommandPacket& command, const ICanWriteToStream& record);
  static std::unique_ptr<ResponsePacket> CreateErrorResponse(const CommandPacket& command, std::string_view message,
                                                             bool flag);
  static std::unique_ptr<ResponsePacket> CreateDeviceErrorResponse(const CommandPacket& command,
                                                                   const J2534DeviceException& error);

  bool HasDevice() const noexcept { return device_ != nullptr; }

 private:
  void EnsureDeviceLoaded() const;
  static std::unique_ptr<ResponsePacket> Status(const CommandPacket& command, int32_t status);
  std::unique_ptr<ResponsePacket> Dispatch(CommandPacket& command);

  std::unique_ptr<ResponsePacket> HandleLoadFromXml(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleOpen(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleClose(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleConnect(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleDisconnect(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleLogicalConnect(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleLogicalDisconnect(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleReadVersion(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleWriteMessage(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleReadMessages(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleStartMessageFilter(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleStopMessageFilter(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleClearMessageFilters(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleClearTxBuffer(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleClearRxBuffer(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleReadConfiguration(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleSetConfiguration(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleFiveBaudInit(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleFastInit(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleAddToFunctionalMessageLookupTable(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleRemoveFromFunctionalMessageLookupTable(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleStartPeriodicMessage(CommandPacket& command);
  std::unique_ptr<ResponsePacket> HandleStopPeriodicMessage(CommandPacket& command);

  ConnectionStream client_;
  StateCallback stateCallback_;
  ILog& log_;
  std::unique_ptr<PassThruDevice> device_;
};

}  // namespace Velmar::J2534::Proxy::Server
