// The simulated vehicle's one ECU: it answers diagnostic requests on every bus the device opens
// (CAN, ISO 15765, K-line and J1850), framed as that bus carries them. It reads the request's
// addressing, hands the service bytes to its small service table (tester present, session
// control, read data by identifier, a slow request answered "response pending" first, negative
// responses for the rest) and frames each reply back. On raw CAN it segments and reassembles
// long messages itself (ISO-TP), with the transport state kept per bus by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Message.h"

namespace Sim {

struct EcuSettings {
  bool Enabled = true;
  uint32_t LatencyMs = 0;         // from a request to the ECU's first reply
  uint32_t PendingDelayMs = 200;  // from the response-pending reply to the final answer
  std::string Vin = "TRVK32SIMJ2534001";
  std::optional<std::array<uint8_t, 2>> KeyBytes;  // five-baud key bytes; else by protocol
};

// One message the ECU sends, DelayMs after the request that caused it. Its ProtocolId is left
// for the receiving channel to set.
struct EcuFrame {
  uint32_t DelayMs = 0;
  Message Msg;
};

// ISO-TP state of one raw CAN bus: a long reply waiting for the tester's flow control, and a
// long request being reassembled.
struct CanTransport {
  std::vector<uint8_t> TxRemaining;
  uint8_t TxSequence = 0;
  uint32_t TxId = 0;
  bool TxExtendedId = false;
  std::vector<uint8_t> RxData;
  size_t RxExpected = 0;
  uint8_t RxSequence = 0;
};

// How a bus carries messages, as far as the ECU cares.
struct EcuBus {
  ProtocolKind Kind = ProtocolKind::Unknown;
  uint32_t Protocol = 0;       // native protocol number (J1850 VPW and PWM differ in headers)
  uint32_t ConnectFlags = 0;   // CHECKSUM_DISABLED matters on K-line
};

class VirtualEcu {
 public:
  static constexpr uint32_t kRequestId = 0x7E0;
  static constexpr uint32_t kFunctionalId = 0x7DF;
  static constexpr uint32_t kResponseId = 0x7E8;
  static constexpr uint32_t kRequestId29 = 0x18DA10F1;
  static constexpr uint32_t kFunctionalId29 = 0x18DB33F1;
  static constexpr uint32_t kResponseId29 = 0x18DAF110;
  static constexpr uint8_t kPadByte = 0xAA;

  explicit VirtualEcu(const EcuSettings& settings) : settings_(settings) {}

  // The replies to one request (service id first), each with its delay after the request.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Answer(std::span<const uint8_t> request,
                                                                bool uds) const;

  // What the ECU sends when `request` passes on the bus.
  std::vector<EcuFrame> Receive(const EcuBus& bus, const Message& request, CanTransport& transport) const;

  // The ECU's answer to a fast initialisation (StartCommunication) on K-line, or none.
  std::optional<Message> FastInit(const EcuBus& bus, const Message& request) const;

  // The two key bytes of a five-baud initialisation.
  std::array<uint8_t, 2> KeyBytes(ProtocolKind kind) const;

 private:
  std::vector<EcuFrame> ReceiveIso15765(const Message& request) const;
  std::vector<EcuFrame> ReceiveCanFrame(const Message& request, CanTransport& transport) const;
  std::vector<EcuFrame> ReceiveKLine(const EcuBus& bus, const Message& request) const;
  std::vector<EcuFrame> StartCanReply(uint32_t delay, std::span<const uint8_t> reply, uint32_t responseId,
                                      bool extended, CanTransport& transport) const;

  const EcuSettings& settings_;
};

}  // namespace Sim
