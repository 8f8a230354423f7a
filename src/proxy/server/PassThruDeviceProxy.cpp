/*
 * Serves one client connection. Run reads command packets from the buffered client stream,
 * ProcessCommand hands each opcode from 1 to 24 to its handler, and the handler's response packet
 * is written back framed and flushed. The device made by LoadFromXml stays in device_ across
 * commands until Dispose, and every other handler that uses it calls EnsureDeviceLoaded first.
 * Failures inside a handler become DeviceError or GeneralError responses, while failures in
 * reading or writing frames are only logged. Close answers nothing and closes the connection,
 * which ends Run at its next check.
 */
#include "proxy/server/PassThruDeviceProxy.h"

#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "j2534/Exception.h"
#include "j2534/PassThruDeviceDefinition.h"
#include "j2534/StreamEncoding.h"
#include "proxy/CommandArgs.h"
#include "proxy/PassThruConfigArray.h"
#include "proxy/PassThruDeviceOpCode.h"
#include "proxy/ResponseStatus.h"

namespace Velmar::J2534::Proxy::Server {

using Clock = std::chrono::steady_clock;

namespace {

// Raised from EnsureDeviceLoaded. ProcessCommand's guard logs it and turns it into an error
// response, so a command sent before LoadFromXml never reaches a device.
constexpr std::string_view kDeviceNotLoaded = "The PassThru Device is not loaded";
// The answer to a second LoadFromXml, sent with flag 1; the device already loaded stays in place.
constexpr std::string_view kDeviceAlreadyLoaded = "The PassThru device is already loaded.";
// For a failure that carries no message at all (nothing of ours raises one).
constexpr std::string_view kUnknownError = "An unknown error occurred.";
// The answer, with flag 1, when PassThruDevice::Create gives no device; device_ then stays empty.
constexpr std::string_view kLibraryNotLoaded =
    "Failed to load the J2534 library. Make sure the driver for your device is installed";

// Volts to the millivolt value on the wire: nearest integer, saturated to 32 bits, NaN as 0.
int32_t ToMillivolts(double volts) {
  // For example, 12.3456 V gives 12345.6, which rounds to 12346. Infinities fall into the two
  // saturating branches below, so the final cast only ever sees values inside the int32_t range.
  const double product = volts * 1000.0;
  if (std::isnan(product)) return 0;
  if (product >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (product <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::nearbyint(product));
}

// The line logged for every command: "Processing command " and the opcode's text. It is formed
// even when the log discards it, so the lines of the named opcodes are made once; other opcodes
// (their number as text) are formed into the scratch string.
std::string_view ProcessingCommandLine(PassThruDeviceOpCode opCode, std::string& scratch) {
  // Entry i holds the line for code i, from 0 to 24. The static is built once, on first use, and
  // C++ runs that initialisation only once even when several threads call this.
  static const std::array<std::string, 25> kLines = [] {
    std::array<std::string, 25> lines;
    for (size_t i = 0; i < lines.size(); ++i) {
      lines[i] = "Processing command " + ToString(static_cast<PassThruDeviceOpCode>(i));
    }
    return lines;
  }();
  // The cast to unsigned keeps a negative code from indexing the array: -1 becomes 4294967295,
  // fails the bound of 25 and takes the scratch path, giving "Processing command -1".
  const auto index = static_cast<uint32_t>(opCode);
  if (index < kLines.size()) return kLines[index];
  // The returned view points into scratch, so the caller must keep scratch alive until the line is
  // logged.
  scratch = "Processing command " + ToString(opCode);
  return scratch;
}

}  // namespace

PassThruDeviceProxy::PassThruDeviceProxy(Platform::TcpConnection client, StateCallback stateCallback, ILog& log)
    : client_(std::move(client)), stateCallback_(std::move(stateCallback)), log_(log) {}

PassThruDeviceProxy::~PassThruDeviceProxy() { Dispose(); }

// Releases the device first, then closes the client connection; the destructor runs this as well.
void PassThruDeviceProxy::Dispose() {
  device_.reset();
  client_.Close();
}

// Serves commands until the client closes or fails, or until either token is stopped. These checks
// come first on each turn. While idle, a stop is noticed within about one poll interval; while
// busy, only after the current command's response has been written.
void PassThruDeviceProxy::Run(std::stop_token cancellation, std::stop_token serverStop) {
  // Idle time is measured on the steady clock: a change of the wall clock must not postpone the
  // keep-alive byte that tells whether the client is still there.
  Clock::time_point lastActivity = Clock::now();
  const auto keepAlive = std::chrono::milliseconds(KeepAliveInterval);
  while (true) {
    if (!client_.IsOpen()) return;
    if (!client_.Connected()) return;
    if (cancellation.stop_requested() || serverStop.stop_requested()) return;
    try {
      stateCallback_(ServerState::WaitingForCommand);
      // With nothing buffered, this call also receives the bytes already waiting, so the
      // CommandPacket::Read that follows is served from the buffer.
      if (client_.Available() == 0) {
        // Wait at most one poll interval, but serve a command the moment it arrives.
        client_.WaitForInput(PollInterval);
        // After more than KeepAliveInterval ms without a command, a single zero byte is sent. If
        // the client is gone, the flush raises and leaves the stream not Connected; the catch
        // below logs it, and the next turn's check ends Run.
        if (Clock::now() - lastActivity > keepAlive) {
          const uint8_t zero = 0;
          client_.Write(std::span<const uint8_t>(&zero, 1));
          client_.Flush();
          lastActivity = Clock::now();
        }
        continue;
      }
      // An invalid frame is dropped piece by piece. A byte that is not the start byte is consumed
      // alone, so after stray bytes the loop keeps reading until a start byte lines up again.
      std::optional<CommandPacket> command = CommandPacket::Read(client_);
      if (!command) {
        log_.Error("Invalid command packet received");
        // A rejected frame counts as activity, which postpones the next keep-alive byte.
        lastActivity = Clock::now();
        continue;
      }
      stateCallback_(ServerState::ProcessingCommand);
      std::string scratch;
      log_.Info(ProcessingCommandLine(command->OpCode(), scratch));
      // A null response comes only from HandleClose, and by then the connection is already closed.
      std::unique_ptr<ResponsePacket> response = ProcessCommand(*command);
      if (response) response->WriteTo(client_);
      lastActivity = Clock::now();
    } catch (const std::exception& error) {
      log_.Error(error.what());
    } catch (...) {
      log_.Error(kUnknownError);
    }
  }
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::ProcessCommand(CommandPacket& command) {
  const int32_t opcode = static_cast<int32_t>(command.OpCode());
  // Codes outside 1 to 24, None and negative codes included, are answered Success with no payload
  // and never reach Dispatch or the device; for example, 25 is answered Success.
  if (opcode < 1 || opcode > 24) return Status(command, ResponseStatus::Success);
  try {
    return Dispatch(command);
  } catch (const J2534DeviceException& error) {
    log_.Error(error.Message());
    return CreateDeviceErrorResponse(command, error);
  } catch (const std::exception& error) {
    log_.Error(error.what());
    // Handler failures get flag 0; only LoadFromXml's own refusals send flag 1.
    return CreateErrorResponse(command, error.what(), false);
  } catch (...) {
    log_.Error(kUnknownError);
    return CreateErrorResponse(command, kUnknownError, false);
  }
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::Dispatch(CommandPacket& command) {
  switch (command.OpCode()) {
    case PassThruDeviceOpCode::LoadFromXml: return HandleLoadFromXml(command);
    case PassThruDeviceOpCode::Open: return HandleOpen(command);
    case PassThruDeviceOpCode::Close: return HandleClose(command);
    case PassThruDeviceOpCode::Connect: return HandleConnect(command);
    case PassThruDeviceOpCode::Disconnect: return HandleDisconnect(command);
    case PassThruDeviceOpCode::LogicalConnect: return HandleLogicalConnect(command);
    case PassThruDeviceOpCode::LogicalDisconnect: return HandleLogicalDisconnect(command);
    case PassThruDeviceOpCode::ReadVersion: return HandleReadVersion(command);
    case PassThruDeviceOpCode::WriteMessage: return HandleWriteMessage(command);
    case PassThruDeviceOpCode::ReadMessages: return HandleReadMessages(command);
    case PassThruDeviceOpCode::StartMessageFilter: return HandleStartMessageFilter(command);
    case PassThruDeviceOpCode::StopMessageFilter: return HandleStopMessageFilter(command);
    case PassThruDeviceOpCode::ClearMessageFilters: return HandleClearMessageFilters(command);
    case PassThruDeviceOpCode::ClearTxBuffer: return HandleClearTxBuffer(command);
    case PassThruDeviceOpCode::ClearRxBuffer: return HandleClearRxBuffer(command);
    case PassThruDeviceOpCode::ReadConfiguration: return HandleReadConfiguration(command);
    case PassThruDeviceOpCode::SetConfiguration: return HandleSetConfiguration(command);
    // Takes no arguments. The voltage goes back as one 32-bit millivolt value, so 13.8 V is sent
    // as 13800.
    case PassThruDeviceOpCode::ReadBatteryVoltage:
      EnsureDeviceLoaded();
      return CreateResponse(command, ToMillivolts(device_->ReadBatteryVoltage()));
    case PassThruDeviceOpCode::FiveBaudInit: return HandleFiveBaudInit(command);
    case PassThruDeviceOpCode::FastInit: return HandleFastInit(command);
    case PassThruDeviceOpCode::AddToFunctionalMessageLookupTable:
      return HandleAddToFunctionalMessageLookupTable(command);
    case PassThruDeviceOpCode::RemoveFromFunctionalMessageLookupTable:
      return HandleRemoveFromFunctionalMessageLookupTable(command);
    case PassThruDeviceOpCode::StartPeriodicMessage: return HandleStartPeriodicMessage(command);
    case PassThruDeviceOpCode::StopPeriodicMessage: return HandleStopPeriodicMessage(command);
    default: return Status(command, ResponseStatus::Success);
  }
}

void PassThruDeviceProxy::EnsureDeviceLoaded() const {
  if (!device_) throw Exception(std::string(kDeviceNotLoaded));
}

// ---- response builders -------------------------------------------------------------------------

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::Status(const CommandPacket& command, int32_t status) {
  // Capacity 0 means the 256-byte default, which applies only if a handler later writes a payload.
  // When nothing is written, no buffer is created and the frame carries length 0.
  return std::make_unique<ResponsePacket>(command.OpCode(), status, 0);
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::CreateResponse(const CommandPacket& command, int32_t value) {
  // Capacity 4 is exactly the one 32-bit value written.
  auto response = std::make_unique<ResponsePacket>(command.OpCode(), ResponseStatus::Success, 4);
  StreamEncoding::WriteInt32(response->OutputPayload(), value);
  return response;
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::CreateResponse(const CommandPacket& command,
                                                                    const ICanWriteToStream& record) {
  // The record's size is not known here, so the buffer starts at the default size and grows as
  // needed.
  auto response = std::make_unique<ResponsePacket>(command.OpCode(), ResponseStatus::Success, 0);
  record.WriteToStream(response->OutputPayload());
  return response;
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::CreateErrorResponse(const CommandPacket& command,
                                                                         std::string_view message, bool flag) {
  auto response = std::make_unique<ResponsePacket>(command.OpCode(), ResponseStatus::GeneralError, 0);
  // The payload is the flag byte, then the message written by WriteString.
  const uint8_t flagByte = flag ? 1 : 0;
  response->OutputPayload().Write(std::span<const uint8_t>(&flagByte, 1));
  StreamEncoding::WriteString(response->OutputPayload(), message);
  return response;
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::CreateDeviceErrorResponse(const CommandPacket& command,
                                                                               const J2534DeviceException& error) {
  auto response = std::make_unique<ResponsePacket>(command.OpCode(), ResponseStatus::DeviceError, 0);
  // The exception writes its own error code and message as the payload.
  error.WriteToStream(response->OutputPayload());
  return response;
}

// ---- handlers ----------------------------------------------------------------------------------

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleLoadFromXml(CommandPacket& command) {
  if (device_) return CreateErrorResponse(command, kDeviceAlreadyLoaded, true);
  // The command's received payload is the source of the definition; InputPayload is nullptr when
  // the command carried none.
  const PassThruDeviceDefinition definition = PassThruDeviceDefinition::FromXml(command.InputPayload());
  // The definition is passed by address and lives only until this handler returns.
  device_ = PassThruDevice::Create(&definition);
  if (!device_) return CreateErrorResponse(command, kLibraryNotLoaded, true);
  return Status(command, ResponseStatus::Success);
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleOpen(CommandPacket& command) {
  EnsureDeviceLoaded();
  return Status(command, device_->Open() ? ResponseStatus::Success : ResponseStatus::Failed);
}

// Needs no loaded device and answers nothing. Once the client is closed, Run's next IsOpen check
// ends the loop.
std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleClose(CommandPacket&) {
  // The connection ends even when the device fails to close; the error then reaches the guard,
  // whose response can no longer be sent.
  struct CloseConnection {
    PassThruDeviceProxy& proxy;
    ~CloseConnection() {
      proxy.log_.Info("Close received. Closing connection");
      proxy.client_.Close();
    }
  } closeConnection{*this};
  // Without a device, only the connection is closed.
  if (device_) device_->Close();
  return nullptr;
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleConnect(CommandPacket& command) {
  EnsureDeviceLoaded();
  const ConnectArgs args = ConnectArgs::Read(command);
  // The device's channel id goes back as the single 32-bit payload value, cast to int32_t.
  return CreateResponse(command, static_cast<int32_t>(device_->Connect(args.ProtocolId, args.Flags, args.BaudRate)));
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleDisconnect(CommandPacket& command) {
  EnsureDeviceLoaded();
  // The value from ReadChannelIdArg is passed to the device as an unsigned 32-bit id.
  device_->Disconnect(static_cast<uint32_t>(ReadChannelIdArg(command)));
  return Status(command, ResponseStatus::Success);
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleLogicalConnect(CommandPacket& command) {
  EnsureDeviceLoaded();
  const LogicalConnectArgs args = LogicalConnectArgs::Read(command);
  return CreateResponse(command, static_cast<int32_t>(device_->LogicalConnect(
                                     args.PhysicalChannelId, args.Flags, args.Descriptor)));
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleLogicalDisconnect(CommandPacket& command) {
  EnsureDeviceLoaded();
  device_->LogicalDisconnect(static_cast<uint32_t>(ReadChannelIdArg(command)));
  return Status(command, ResponseStatus::Success);
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleReadVersion(CommandPacket& command) {
  EnsureDeviceLoaded();
  return CreateResponse(command, device_->ReadVersion());
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleWriteMessage(CommandPacket& command) {
  EnsureDeviceLoaded();
  const WriteMessageArgs args = WriteMessageArgs::Read(command);
  // A false result becomes Failed with no payload, while device errors still go through
  // ProcessCommand's guard.
  const bool sent = device_->WriteMessage(args.Target, args.Message, args.Options);
  return Status(command, sent ? ResponseStatus::Success : ResponseStatus::Failed);
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleReadMessages(CommandPacket& command) {
  EnsureDeviceLoaded();
  const ReadMessagesArgs args = ReadMessagesArgs::Read(command);
  return CreateResponse(command, device_->ReadMessages(args.ProtocolId, args.Target, args.Options));
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleStartMessageFilter(CommandPacket& command) {
  EnsureDeviceLoaded();
  const StartMessageFilterArgs args = StartMessageFilterArgs::Read(command);
  return CreateResponse(command, static_cast<int32_t>(device_->StartMessageFilter(
                                     args.ChannelId, args.FilterType, args.Mask, args.Pattern, args.FlowControl)));
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleStopMessageFilter(CommandPacket& command) {
  EnsureDeviceLoaded();
  const ChannelItemArgs args = ChannelItemArgs::Read(command);
  device_->StopMessageFilter(args.ChannelId, args.ItemId);
  return Status(command, ResponseStatus::Success);
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleClearMessageFilters(CommandPacket& command) {
  EnsureDeviceLoaded();
  device_->ClearMessageFilters(static_cast<uint32_t>(ReadChannelIdArg(command)));
  return Status(command, ResponseStatus::Success);
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleClearTxBuffer(CommandPacket& command) {
  EnsureDeviceLoaded();
  device_->ClearTxBuffer(static_cast<uint32_t>(ReadChannelIdArg(command)));
  return Status(command, ResponseStatus::Success);
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleClearRxBuffer(CommandPacket& command) {
  EnsureDeviceLoaded();
  device_->ClearRxBuffer(ClearRxBufferArgs::Read(command).Target);
  return Status(command, ResponseStatus::Success);
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleReadConfiguration(CommandPacket& command) {
  EnsureDeviceLoaded();
  const ReadConfigurationArgs args = ReadConfigurationArgs::Read(command);
  // WritePassThruConfigArray writes the payload as a count followed by id/value pairs, so an empty
  // result sends the count 0 alone.
  const std::vector<PassThruConfig> values = device_->ReadConfiguration(args.ChannelId, args.Parameters);
  auto response = Status(command, ResponseStatus::Success);
  WritePassThruConfigArray(response->OutputPayload(), values);
  return response;
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleSetConfiguration(CommandPacket& command) {
  EnsureDeviceLoaded();
  const SetConfigurationArgs args = SetConfigurationArgs::Read(command);
  device_->SetConfiguration(args.ChannelId, args.Parameters);
  return Status(command, ResponseStatus::Success);
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleFiveBaudInit(CommandPacket& command) {
  EnsureDeviceLoaded();
  const FiveBaudInitArgs args = FiveBaudInitArgs::Read(command);
  // The 16-bit key bytes go out as two raw bytes, low byte first, with no length of their own, so
  // 0x1234 is sent as 0x34, 0x12.
  const uint16_t keyBytes = device_->FiveBaudInit(args.ChannelId, args.EcuAddress);
  auto response = Status(command, ResponseStatus::Success);
  const uint8_t bytes[2] = {static_cast<uint8_t>(keyBytes & 0xFF), static_cast<uint8_t>(keyBytes >> 8)};
  response->OutputPayload().Write(bytes);
  return response;
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleFastInit(CommandPacket& command) {
  EnsureDeviceLoaded();
  const FastInitArgs args = FastInitArgs::Read(command);
  return CreateResponse(command, device_->FastInit(args.ChannelId, args.Message));
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleAddToFunctionalMessageLookupTable(CommandPacket& command) {
  EnsureDeviceLoaded();
  const FunctionalAddressArgs args = FunctionalAddressArgs::Read(command);
  device_->AddToFunctionalMessageLookupTable(args.ChannelId, args.FunctionalAddresses);
  return Status(command, ResponseStatus::Success);
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleRemoveFromFunctionalMessageLookupTable(
    CommandPacket& command) {
  EnsureDeviceLoaded();
  // Reads the same argument record as the add command and differs only in the device call.
  const FunctionalAddressArgs args = FunctionalAddressArgs::Read(command);
  device_->RemoveFromFunctionalMessageLookupTable(args.ChannelId, args.FunctionalAddresses);
  return Status(command, ResponseStatus::Success);
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleStartPeriodicMessage(CommandPacket& command) {
  EnsureDeviceLoaded();
  const StartPeriodicMessageArgs args = StartPeriodicMessageArgs::Read(command);
  // TimeInterval is passed on as unsigned 32-bit, and the message id returned goes back as a
  // signed 32-bit payload value.
  return CreateResponse(command, static_cast<int32_t>(device_->StartPeriodicMessage(
                                     args.ChannelId, args.Message, static_cast<uint32_t>(args.TimeInterval))));
}

std::unique_ptr<ResponsePacket> PassThruDeviceProxy::HandleStopPeriodicMessage(CommandPacket& command) {
  EnsureDeviceLoaded();
  const ChannelItemArgs args = ChannelItemArgs::Read(command);
  device_->StopPeriodicMessage(args.ChannelId, args.ItemId);
  return Status(command, ResponseStatus::Success);
}

}  // namespace Velmar::J2534::Proxy::Server
