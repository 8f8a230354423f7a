/*
 * Implements the client side of the proxy's framed TCP protocol. Commands are built with
 * PayloadWriter's little-endian appends, wrapped by Frame and sent. Read skips zero bytes, then
 * validates the start byte, check word and end byte under one deadline, and returns the payload
 * together with the whole frame. Response and the Decode functions then parse the status-specific
 * payloads. zeroBytes_ is shared by Read and WaitClosed, which both count the zero bytes they
 * consume.
 */
#include "ProxyClient.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace Tarvik32Client {
namespace {

// Little-endian and bounds-checked: bytes 01 00 00 80 give 0x80000001, which reads back as a
// negative int32.
int32_t ReadInt32At(std::span<const uint8_t> bytes, size_t offset) {
  if (offset + 4 > bytes.size()) throw std::runtime_error("payload too short");
  const uint32_t value = static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
                         (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
                         (static_cast<uint32_t>(bytes[offset + 3]) << 24);
  return static_cast<int32_t>(value);
}

// Lowest byte first: 258 appends 02 01 00 00.
void AppendInt32(std::vector<uint8_t>& bytes, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(bits >> shift));
}

using Clock = std::chrono::steady_clock;

// Clamps to 0 once the deadline has passed, so waits after it poll instead of taking a negative
// timeout.
int32_t RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int32_t>(left);
}

// Reads a message in its stream form from offset on; advances offset.
Message ReadMessageAt(std::span<const uint8_t> payload, size_t& offset) {
  // Stream form: six little-endian 32-bit fields (protocol, flags, status, timestamp, extra-data
  // index, size) taking 24 bytes, then size data bytes; offset moves past both.
  Message message;
  message.ProtocolId = ReadInt32At(payload, offset);
  message.TxFlags = ReadInt32At(payload, offset + 4);
  message.RxStatus = ReadInt32At(payload, offset + 8);
  message.Timestamp = static_cast<uint32_t>(ReadInt32At(payload, offset + 12));
  message.ExtraDataIndex = ReadInt32At(payload, offset + 16);
  const int32_t size = ReadInt32At(payload, offset + 20);
  offset += 24;
  // A negative size, or one running past the payload, throws instead of reading beyond it.
  if (size < 0 || offset + static_cast<size_t>(size) > payload.size()) throw std::runtime_error("bad message size");
  message.Data.assign(payload.begin() + static_cast<ptrdiff_t>(offset),
                      payload.begin() + static_cast<ptrdiff_t>(offset + static_cast<size_t>(size)));
  offset += static_cast<size_t>(size);
  return message;
}

}  // namespace

uint8_t Response::ErrorFlag() const { return Payload.empty() ? 0 : Payload[0]; }

int32_t Response::DeviceErrorCode() const { return ReadInt32At(Payload, 0); }

std::string Response::ErrorMessage() const {
  // Status 3 payloads start with the 4-byte J2534 code and others with a flag byte, so the text
  // length sits at 4 or 1 and the text follows it.
  const size_t at = Status == 3 ? 4 : 1;
  const int32_t size = ReadInt32At(Payload, at);
  if (size < 0 || at + 4 + static_cast<size_t>(size) > Payload.size()) throw std::runtime_error("bad text size");
  return std::string(Payload.begin() + static_cast<ptrdiff_t>(at + 4),
                     Payload.begin() + static_cast<ptrdiff_t>(at + 4 + static_cast<size_t>(size)));
}

int32_t Response::Value() const { return ReadInt32At(Payload, 0); }

PayloadWriter& PayloadWriter::Int32(int32_t value) {
  AppendInt32(bytes_, value);
  return *this;
}

PayloadWriter& PayloadWriter::Byte(uint8_t value) {
  bytes_.push_back(value);
  return *this;
}

PayloadWriter& PayloadWriter::Bytes(std::span<const uint8_t> bytes) {
  Int32(static_cast<int32_t>(bytes.size()));
  return Raw(bytes);
}

PayloadWriter& PayloadWriter::Raw(std::span<const uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

PayloadWriter& PayloadWriter::TxMessage(int32_t protocolId, int32_t txFlags, int32_t serviceIdOffset,
                                        std::span<const uint8_t> data) {
  return Int32(protocolId).Int32(txFlags).Int32(serviceIdOffset).Bytes(data);
}

PayloadWriter& PayloadWriter::Target(int32_t channelId, std::span<const int32_t> logicalIds) {
  Int32(channelId).Int32(static_cast<int32_t>(logicalIds.size()));
  for (int32_t id : logicalIds) Int32(id);
  return *this;
}

ProxyClient::ProxyClient(int32_t port) : connection_(Velmar::Platform::TcpConnection::ConnectLoopback(port)) {}

// Layout: 0xFE, the opcode, its bitwise complement as a check word, the payload length, the
// payload and 0x21, so 14 bytes plus the payload; opcode 2 gets check word -3.
std::vector<uint8_t> ProxyClient::Frame(int32_t opCode, std::span<const uint8_t> payload) {
  std::vector<uint8_t> frame{0xFE};
  AppendInt32(frame, opCode);
  AppendInt32(frame, ~opCode);
  AppendInt32(frame, static_cast<int32_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  frame.push_back(0x21);
  return frame;
}

void ProxyClient::SendRaw(std::span<const uint8_t> bytes) { connection_.Send(bytes); }

void ProxyClient::Send(int32_t opCode, std::span<const uint8_t> payload) { SendRaw(Frame(opCode, payload)); }

// One deadline covers the whole buffer; returns false on time-out or when Receive returns 0 at the
// end of the stream, with any bytes already read kept in buffer.
bool ProxyClient::ReadExactly(std::span<uint8_t> buffer, int32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < buffer.size()) {
    if (!connection_.WaitReadable(RemainingMs(deadline))) return false;
    const size_t got = connection_.Receive(buffer.subspan(done));
    if (got == 0) return false;
    done += got;
  }
  return true;
}

std::optional<uint8_t> ProxyClient::ReadByte(int32_t timeoutMs) {
  uint8_t byte = 0;
  if (!ReadExactly(std::span<uint8_t>(&byte, 1), timeoutMs)) return std::nullopt;
  return byte;
}

std::optional<Response> ProxyClient::Read(int32_t timeoutMs) {
  // A single deadline spans the idle zero bytes, the header, the payload and the end byte, so
  // timeoutMs bounds the whole response.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t start = 0;
  do {
    const auto byte = ReadByte(RemainingMs(deadline));
    if (!byte) return std::nullopt;
    start = *byte;
    if (start == 0) ++zeroBytes_;
  } while (start == 0);
  if (start != 0xFE) throw std::runtime_error("response does not start with 0xFE");

  Response response;
  uint8_t header[16];
  if (!ReadExactly(header, RemainingMs(deadline))) return std::nullopt;
  response.OpCode = ReadInt32At(header, 0);
  // The check word must be the opcode's complement, as Frame writes it.
  if (ReadInt32At(header, 4) != ~response.OpCode) throw std::runtime_error("bad check word");
  response.Status = ReadInt32At(header, 8);
  const int32_t length = ReadInt32At(header, 12);
  if (length < 0) throw std::runtime_error("negative payload length");
  response.Payload.resize(static_cast<size_t>(length));
  uint8_t end = 0;
  if (!ReadExactly(response.Payload, RemainingMs(deadline)) || !ReadExactly(std::span<uint8_t>(&end, 1), RemainingMs(deadline))) {
    return std::nullopt;
  }
  if (end != 0x21) throw std::runtime_error("response does not end with 0x21");
  // Frame is rebuilt from the parts read, so callers can compare the exact bytes received.
  response.Frame.push_back(start);
  response.Frame.insert(response.Frame.end(), header, header + sizeof header);
  response.Frame.insert(response.Frame.end(), response.Payload.begin(), response.Payload.end());
  response.Frame.push_back(end);
  return response;
}

Response ProxyClient::Call(int32_t opCode, std::span<const uint8_t> payload, int32_t timeoutMs) {
  Send(opCode, payload);
  std::optional<Response> response = Read(timeoutMs);
  if (!response) throw std::runtime_error("no response to opcode " + std::to_string(opCode));
  return std::move(*response);
}

// Drains the stream, counting zero bytes and dropping others; true on an orderly close (Receive
// gives 0) or a reset, false when nothing arrives before the deadline.
bool ProxyClient::WaitClosed(int32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t byte = 0;
  while (true) {
    if (!connection_.WaitReadable(RemainingMs(deadline))) return false;
    try {
      if (connection_.Receive(std::span<uint8_t>(&byte, 1)) == 0) return true;
    } catch (const std::exception&) {
      return true;  // reset by the peer
    }
    if (byte == 0) ++zeroBytes_;
  }
}

// Layout: elapsed microseconds, a pending byte at 4, the count at 5, then count messages from
// offset 9; a count of 0 or less yields no items.
Messages ProxyClient::DecodeMessages(std::span<const uint8_t> payload) {
  Messages messages;
  messages.ElapsedMicroseconds = ReadInt32At(payload, 0);
  if (payload.size() < 9) throw std::runtime_error("payload too short");
  messages.ResponsePending = payload[4] != 0;
  const int32_t count = ReadInt32At(payload, 5);
  size_t offset = 9;
  for (int32_t i = 0; i < count; ++i) messages.Items.push_back(ReadMessageAt(payload, offset));
  return messages;
}

// Bytes after the one message are ignored.
Message ProxyClient::DecodeMessage(std::span<const uint8_t> payload) {
  size_t offset = 0;
  return ReadMessageAt(payload, offset);
}

}  // namespace Tarvik32Client
