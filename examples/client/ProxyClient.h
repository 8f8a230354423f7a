// A small client of the proxy's TCP protocol: it frames commands, reads the framed responses
// (skipping the zero bytes the proxy sends on an idle connection) and decodes the common
// payloads. The end-to-end tests drive the proxy with it, and tarvik32-client shows its use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/TcpSocket.h"

namespace Tarvik32Client {

struct Response {
  int32_t OpCode = 0;
  int32_t Status = 0;
  std::vector<uint8_t> Payload;
  std::vector<uint8_t> Frame;  // every byte of the response as it came

  // Status 4: the flag byte and the message; status 3: the J2534 code and the message.
  uint8_t ErrorFlag() const;
  int32_t DeviceErrorCode() const;
  std::string ErrorMessage() const;
  // The payload as one 32-bit value (status 1 of Connect, StartMessageFilter, ...).
  int32_t Value() const;
};

// A received message of a ReadMessages or FastInit result.
struct Message {
  int32_t ProtocolId = 0;
  int32_t TxFlags = 0;
  int32_t RxStatus = 0;
  uint32_t Timestamp = 0;
  int32_t ExtraDataIndex = 0;
  std::vector<uint8_t> Data;
};

struct Messages {
  int32_t ElapsedMicroseconds = 0;
  bool ResponsePending = false;
  std::vector<Message> Items;
};

// Little-endian payload building.
class PayloadWriter {
 public:
  PayloadWriter& Int32(int32_t value);
  PayloadWriter& Byte(uint8_t value);
  PayloadWriter& Bytes(std::span<const uint8_t> bytes);  // count, then the bytes
  PayloadWriter& Raw(std::span<const uint8_t> bytes);
  // A transmit message: protocol, flags, service-id offset, data.
  PayloadWriter& TxMessage(int32_t protocolId, int32_t txFlags, int32_t serviceIdOffset, std::span<const uint8_t> data);
  // A channel target: channel id and logical channel ids.
  PayloadWriter& Target(int32_t channelId, std::span<const int32_t> logicalIds = {});
  const std::vector<uint8_t>& Data() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class ProxyClient {
 public:
  explicit ProxyClient(int32_t port);

  // The framed command, as the proxy expects it.
  static std::vector<uint8_t> Frame(int32_t opCode, std::span<const uint8_t> payload);

  void SendRaw(std::span<const uint8_t> bytes);
  void Send(int32_t opCode, std::span<const uint8_t> payload = {});
  // The next response within the timeout; zero bytes before it are counted, not returned.
  std::optional<Response> Read(int32_t timeoutMs = 10000);
  // Sends a command and reads its response; raises std::runtime_error when none comes.
  Response Call(int32_t opCode, std::span<const uint8_t> payload = {}, int32_t timeoutMs = 10000);

  // The next single byte within the timeout (for watching keep-alive bytes); none at the end
  // of the stream or on time-out.
  std::optional<uint8_t> ReadByte(int32_t timeoutMs);
  // True when the proxy closed the connection within the timeout.
  bool WaitClosed(int32_t timeoutMs);
  int32_t ZeroBytesSeen() const { return zeroBytes_; }
  void Close() { connection_.Close(); }

  static Messages DecodeMessages(std::span<const uint8_t> payload);
  static Message DecodeMessage(std::span<const uint8_t> payload);

 private:
  bool ReadExactly(std::span<uint8_t> buffer, int32_t timeoutMs);

  Velmar::Platform::TcpConnection connection_;
  int32_t zeroBytes_ = 0;
};

}  // namespace Tarvik32Client
