// The simulated ECU: service table, and the framing of requests and replies per bus.
#include "VirtualEcu.h"

#include <algorithm>

#include "SimJ2534.h"

namespace Sim {
namespace {

using Replies = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;
namespace RxFlag = SimJ2534::RxFlag;

// The codes below follow kNegativeResponse and the request's service id in a three-byte negative
// reply.
constexpr uint8_t kNegativeResponse = 0x7F;
constexpr uint8_t kServiceNotSupported = 0x11;
constexpr uint8_t kSubFunctionNotSupported = 0x12;
constexpr uint8_t kIncorrectLength = 0x13;
constexpr uint8_t kRequestOutOfRange = 0x31;
constexpr uint8_t kResponsePending = 0x78;
// Source address the ECU puts in every J1850 reply header and in replies to functional ISO 14230
// requests.
constexpr uint8_t kEcuAddress = 0x10;
// Raw CAN frames built here are padded with kPadByte to this many bytes after the id.
constexpr size_t kCanFrameData = 8;

// a is taken by value and returned with b appended, so the caller's vector is left as it was.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, std::span<const uint8_t> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> Ascii(const std::string& text) { return {text.begin(), text.end()}; }

// Modulo-256 sum used as the K-line checksum; for example, 0xF0 + 0x20 gives 0x10.
uint8_t Sum(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  return sum;
}

// SAE J1850 CRC-8: polynomial 0x1D, initial 0xFF, result inverted.
uint8_t J1850Crc(std::span<const uint8_t> bytes) {
  uint8_t crc = 0xFF;
  for (uint8_t b : bytes) {
    crc ^= b;
    // Shifts left one bit at a time and folds in 0x1D whenever the top bit falls off.
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x1D : crc << 1);
  }
  return static_cast<uint8_t>(~crc);
}

// Where a K-line or J1850 request came from and how to address the reply.
struct LineAddress {
  // Cleared when the format byte's top two bits are zero, so the reply then carries no address
  // bytes either.
  bool Addressed = true;  // ISO 14230: the format byte carries an address mode
  uint8_t Target = 0;
  uint8_t Source = 0;
  // Set for address mode 0xC0; the reply then names kEcuAddress as its source instead of the
  // requested target.
  bool Functional = false;
};

bool ChecksumDisabled(const EcuBus& bus) {
  return (bus.ConnectFlags & SimJ2534::ConnectFlag::CHECKSUM_DISABLED) != 0;
}

// The service bytes of a request on K-line or J1850, or nothing when it is too short.
std::vector<uint8_t> LineService(const EcuBus& bus, std::span<const uint8_t> data, LineAddress& address) {
  // With CHECKSUM_DISABLED the caller's data carries its own checksum byte, which is cut off
  // before parsing.
  if (ChecksumDisabled(bus) && !data.empty()) data = data.first(data.size() - 1);
  // ISO 9141 and J1850 use a fixed three-byte header whose second and third bytes are target and
  // source, so four bytes are the least that holds one service byte.
  if (bus.Kind != ProtocolKind::Iso14230) {
    if (data.size() < 4) return {};
    address.Target = data[1];
    address.Source = data[2];
    return {data.begin() + 3, data.end()};
  }
  if (data.empty()) return {};
  const uint8_t format = data[0];
  const uint8_t mode = format & 0xC0;
  // The low six bits give the service length, and zero means a length byte follows the header.
  // Example: 0x82 0x10 0xF1 0x1A 0x90 is addressed, with target 0x10, source 0xF1 and service 1A
  // 90, while 0x02 0x1A 0x90 is unaddressed.
  size_t length = format & 0x3F;
  size_t pos = 1;
  address.Addressed = mode != 0;
  address.Functional = mode == 0xC0;
  if (address.Addressed) {
    if (data.size() < 3) return {};
    address.Target = data[1];
    address.Source = data[2];
    pos = 3;
  }
  if (length == 0) {
    if (data.size() <= pos) return {};
    length = data[pos++];
  }
  // Bytes past the stated length are ignored, and a message shorter than its stated length yields
  // only the bytes it holds.
  const size_t end = std::min(data.size(), pos + length);
  if (end <= pos) return {};
  return {data.begin() + static_cast<std::ptrdiff_t>(pos), data.begin() + static_cast<std::ptrdiff_t>(end)};
}

// A reply framed for K-line or J1850: header, service bytes, checksum (extra data).
Message LineReply(const EcuBus& bus, const LineAddress& address, std::span<const uint8_t> reply) {
  std::vector<uint8_t> data;
  if (bus.Kind == ProtocolKind::Iso14230) {
    // More than 63 service bytes do not fit the six-bit length field, so the format length is zero
    // and a separate length byte follows the header.
    const bool longForm = reply.size() > 63;
    const uint8_t length = longForm ? 0 : static_cast<uint8_t>(reply.size());
    if (address.Addressed) {
      // The reply swaps the addresses. It goes to the request's source and comes from the
      // requested target, or from kEcuAddress when the request was functional.
      const uint8_t source = address.Functional ? kEcuAddress : address.Target;
      data = {static_cast<uint8_t>(0x80 | length), address.Source, source};
    } else {
      data = {length};
    }
    if (longForm) data.push_back(static_cast<uint8_t>(reply.size()));
  } else if (bus.Protocol == SimJ2534::Protocol::J1850PWM) {
    data = {0x41, 0x6B, kEcuAddress};
  } else {
    data = {0x48, 0x6B, kEcuAddress};
  }
  data.insert(data.end(), reply.begin(), reply.end());
  // J1850 ends with the CRC and the K-line buses with the byte sum, both taken over the header and
  // service bytes.
  data.push_back(bus.Kind == ProtocolKind::J1850 ? J1850Crc(data) : Sum(data));
  Message message;
  message.Data = std::move(data);
  // The checksum counts as extra data unless CHECKSUM_DISABLED is set; then the whole message,
  // checksum included, is ordinary data.
  message.ExtraDataIndex = static_cast<uint32_t>(message.Data.size() - (ChecksumDisabled(bus) ? 0 : 1));
  return message;
}

EcuFrame CanFrame(uint32_t delay, uint32_t id, bool extended, std::vector<uint8_t> payload) {
  // Short payloads are padded to a full eight-byte frame, and ExtraDataIndex then covers the id
  // and the padding alike.
  payload.resize(kCanFrameData, VirtualEcu::kPadByte);
  EcuFrame frame;
  frame.DelayMs = delay;
  frame.Msg.Data = Concat(CanIdBytes(id), payload);
  frame.Msg.RxStatus = extended ? RxFlag::CAN_29BIT_ID : 0;
  frame.Msg.ExtraDataIndex = static_cast<uint32_t>(frame.Msg.Data.size());
  return frame;
}

// The ECU's response id for a request id it listens to.
std::optional<std::pair<uint32_t, bool>> ResponseIdFor(uint32_t requestId) {
  // Physical and functional requests share one response id, and the width of the request's id
  // decides the width of the reply's.
  if (requestId == VirtualEcu::kRequestId || requestId == VirtualEcu::kFunctionalId) {
    return std::pair{VirtualEcu::kResponseId, false};
  }
  if (requestId == VirtualEcu::kRequestId29 || requestId == VirtualEcu::kFunctionalId29) {
    return std::pair{VirtualEcu::kResponseId29, true};
  }
  return std::nullopt;
}

}  // namespace

Replies VirtualEcu::Answer(std::span<const uint8_t> request, bool uds) const {
  // An empty request gets no reply at all, not a negative one.
  if (request.empty()) return {};
  const uint8_t sid = request[0];
  // Positive replies set bit 6 of the service id, so 0x22 becomes 0x62, followed by the rest of
  // the reply.
  const auto positive = [&](std::vector<uint8_t> rest) {
    return Replies{{0, Concat({static_cast<uint8_t>(sid | 0x40)}, rest)}};
  };
  const auto negative = [&](uint8_t code) { return Replies{{0, {kNegativeResponse, sid, code}}}; };
  // A slow service answers twice: a response-pending negative reply at delay 0, then the positive
  // reply PendingDelayMs later. The callers add LatencyMs to both.
  const auto pendingThen = [&](std::vector<uint8_t> rest) {
    Replies replies{{0, {kNegativeResponse, sid, kResponsePending}}};
    replies.push_back({settings_.PendingDelayMs, Concat({static_cast<uint8_t>(sid | 0x40)}, rest)});
    return replies;
  };
  switch (sid) {
    case 0x3E:  // tester present; bit 7 of the sub-function suppresses the reply
      // A bare 0x3E with no sub-function still gets a positive reply.
      if (request.size() < 2) return positive({});
      if (request[1] & 0x80) return {};
      return positive({request[1]});
    case 0x10: {  // session control
      if (request.size() != 2) return negative(kIncorrectLength);
      // Without UDS the session byte is compared whole against the accepted values and echoed back
      // as it was sent.
      if (!uds) {
        const uint8_t session = request[1];
        if (session == 0x81 || session == 0x85 || session == 0x86 || session == 0x87 || session == 0x89) {
          return positive({session});
        }
        return negative(kSubFunctionNotSupported);
      }
      // UDS masks the suppress bit before checking the range 1 to 3. An invalid session is refused
      // even with the bit set, while a valid one with it set gets no reply; for example, 0x83 is
      // session 3, suppressed.
      const uint8_t session = request[1] & 0x7F;
      if (session < 1 || session > 3) return negative(kSubFunctionNotSupported);
      if (request[1] & 0x80) return {};
      return positive({session, 0x00, 0x32, 0x01, 0xF4});
    }
    case 0x22: {  // read data by identifier
      if (request.size() != 3) return negative(kIncorrectLength);
      // The identifier is the next two bytes, and the reply echoes it before the data.
      const std::vector<uint8_t> did{request[1], request[2]};
      if (did == std::vector<uint8_t>{0xF1, 0x90}) return positive(Concat(did, Ascii(settings_.Vin)));
      if (did == std::vector<uint8_t>{0xF1, 0x8C}) return positive(Concat(did, Ascii("SIM0000001")));
      if (did == std::vector<uint8_t>{0xF1, 0x89}) return positive(Concat(did, Ascii("1.00")));
      if (did == std::vector<uint8_t>{0xF1, 0x99}) return pendingThen(Concat(did, std::vector<uint8_t>{0x20, 0x26, 0x01, 0x15}));
      return negative(kRequestOutOfRange);
    }
    case 0x31: {  // routine control: start routine FF00 takes a while
      if (request.size() < 4) return negative(kIncorrectLength);
      // Only this one sub-function and routine id are known, and any bytes after the routine id
      // are ignored.
      if (request[1] == 0x01 && request[2] == 0xFF && request[3] == 0x00) return pendingThen({0x01, 0xFF, 0x00, 0x00});
      return negative(kRequestOutOfRange);
    }
    case 0x1A:  // KWP read ECU identification: 90 is the VIN
      if (request.size() != 2) return negative(kIncorrectLength);
      if (request[1] == 0x90) return positive(Concat({0x90}, Ascii(settings_.Vin)));
      return negative(kRequestOutOfRange);
    case 0x81:  // KWP start communication: the key bytes of fast initialisation
      return positive({0xEF, 0x8F});
    case 0x82:  // KWP stop communication
      return positive({});
    default:
      return negative(kServiceNotSupported);
  }
}

std::vector<EcuFrame> VirtualEcu::Receive(const EcuBus& bus, const Message& request,
                                          CanTransport& transport) const {
  // A disabled ECU stays silent on every bus.
  if (!settings_.Enabled) return {};
  switch (bus.Kind) {
    case ProtocolKind::Iso15765:
      return ReceiveIso15765(request);
    case ProtocolKind::Can:
      return ReceiveCanFrame(request, transport);
    case ProtocolKind::Iso9141:
    case ProtocolKind::Iso14230:
    case ProtocolKind::J1850:
      return ReceiveKLine(bus, request);
    default:
      return {};
  }
}

std::vector<EcuFrame> VirtualEcu::ReceiveIso15765(const Message& request) const {
  // The request needs the four id bytes and at least one byte more; requests sent with the
  // ISO15765_ADDR_TYPE flag get no answer.
  if (request.Data.size() < 5 || (request.TxFlags & SimJ2534::TxFlag::ISO15765_ADDR_TYPE)) return {};
  const auto response = ResponseIdFor(CanId(request.Data));
  if (!response) return {};
  std::vector<EcuFrame> frames;
  // On ISO 15765 the device segments messages itself, so the payload after the id is the whole
  // service request and each reply is a single message.
  for (auto& [delay, reply] : Answer(std::span(request.Data).subspan(4), true)) {
    EcuFrame frame;
    frame.DelayMs = settings_.LatencyMs + delay;
    frame.Msg.Data = Concat(CanIdBytes(response->first), reply);
    frame.Msg.RxStatus = response->second ? RxFlag::CAN_29BIT_ID : 0;
    frame.Msg.ExtraDataIndex = static_cast<uint32_t>(frame.Msg.Data.size());
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::vector<EcuFrame> VirtualEcu::ReceiveCanFrame(const Message& request, CanTransport& transport) const {
  // Four id bytes and at least the PCI byte are required, which also keeps payload[0] in range.
  if (request.Data.size() < 5) return {};
  const auto response = ResponseIdFor(CanId(request.Data));
  if (!response) return {};
  const auto [responseId, extended] = *response;
  const std::span<const uint8_t> payload = std::span(request.Data).subspan(4);
  const uint8_t pci = payload[0];
  std::vector<uint8_t> service;
  switch (pci >> 4) {
    case 0x0: {  // single frame
      const size_t length = pci & 0x0F;
      // The length comes from the low nibble and must fit in the frame; for example, 02 3E 00
      // gives the service bytes 3E 00.
      if (length == 0 || length + 1 > payload.size()) return {};
      service.assign(payload.begin() + 1, payload.begin() + 1 + static_cast<std::ptrdiff_t>(length));
      break;
    }
    case 0x1: {  // first frame of a long request: take it and invite the rest
      if (payload.size() < 2) return {};
      // The 12-bit total length comes from the low nibble and the next byte, so 10 14 means 20
      // bytes. The rest of this frame starts the reassembly.
      transport.RxExpected = (size_t{pci & 0x0Fu} << 8) | payload[1];
      transport.RxData.assign(payload.begin() + 2, payload.end());
      transport.RxSequence = 1;
      // The flow control goes out at once; the service is answered only when reassembly completes.
      return {CanFrame(settings_.LatencyMs, responseId, extended, {0x30, 0x00, 0x00})};
    }
    case 0x2: {  // consecutive frame
      // A consecutive frame that arrives with no reassembly under way, or with the wrong sequence
      // number, abandons the whole request.
      if (transport.RxExpected == 0 || (pci & 0x0F) != (transport.RxSequence & 0x0F)) {
        transport.RxExpected = 0;
        return {};
      }
      // Sequence numbers are compared on their low nibble, so 0x2F is followed by 0x20.
      transport.RxSequence++;
      transport.RxData.insert(transport.RxData.end(), payload.begin() + 1, payload.end());
      if (transport.RxData.size() < transport.RxExpected) return {};
      // Consecutive frames carry padding, so the data is trimmed to the announced length. Example:
      // a 20-byte request arrives as 6 + 7 + 7 bytes.
      transport.RxData.resize(transport.RxExpected);
      transport.RxExpected = 0;
      service = std::move(transport.RxData);
      break;
    }
    case 0x3: {  // flow control: send the rest of a long reply, one frame per millisecond
      // A reply is released only when one is waiting and the flow control's low nibble is 0; the
      // block size and separation time in the tester's frame are not read.
      if (transport.TxRemaining.empty() || (pci & 0x0F) != 0) return {};
      std::vector<EcuFrame> frames;
      uint32_t delay = settings_.LatencyMs;
      size_t pos = 0;
      while (pos < transport.TxRemaining.size()) {
        // Each consecutive frame carries seven data bytes, and CanFrame pads the last one.
        const size_t take = std::min<size_t>(7, transport.TxRemaining.size() - pos);
        std::vector<uint8_t> frame{static_cast<uint8_t>(0x20 | (transport.TxSequence & 0x0F))};
        frame.insert(frame.end(), transport.TxRemaining.begin() + static_cast<std::ptrdiff_t>(pos),
                     transport.TxRemaining.begin() + static_cast<std::ptrdiff_t>(pos + take));
        // The frames go out one millisecond apart starting at LatencyMs, and the whole remainder
        // is sent in this one burst.
        frames.push_back(CanFrame(delay++, transport.TxId, transport.TxExtendedId, std::move(frame)));
        transport.TxSequence++;
        pos += take;
      }
      transport.TxRemaining.clear();
      return frames;
    }
    default:
      return {};
  }
  std::vector<EcuFrame> frames;
  // Each reply (two for a pending answer) is framed separately, and a long reply leaves its
  // remainder in the transport for the next flow control.
  for (auto& [delay, reply] : Answer(service, true)) {
    auto started = StartCanReply(settings_.LatencyMs + delay, reply, responseId, extended, transport);
    frames.insert(frames.end(), started.begin(), started.end());
  }
  return frames;
}

std::vector<EcuFrame> VirtualEcu::StartCanReply(uint32_t delay, std::span<const uint8_t> reply,
                                                uint32_t responseId, bool extended,
                                                CanTransport& transport) const {
  // Up to seven bytes fit in a single frame whose PCI is just the length.
  if (reply.size() <= 7) {
    std::vector<uint8_t> frame{static_cast<uint8_t>(reply.size())};
    frame.insert(frame.end(), reply.begin(), reply.end());
    return {CanFrame(delay, responseId, extended, std::move(frame))};
  }
  // A first frame carries the 12-bit length and six bytes. Example: a 20-byte VIN reply (62 F1 90
  // plus 17 characters) goes out as 10 14 and six bytes, and the other 14 bytes wait for flow
  // control as frames 21 and 22.
  std::vector<uint8_t> frame{static_cast<uint8_t>(0x10 | ((reply.size() >> 8) & 0x0F)),
                             static_cast<uint8_t>(reply.size())};
  frame.insert(frame.end(), reply.begin(), reply.begin() + 6);
  transport.TxRemaining.assign(reply.begin() + 6, reply.end());
  // The id is stored so the consecutive frames go out under it, whichever accepted id the flow
  // control arrives on.
  transport.TxSequence = 1;
  transport.TxId = responseId;
  transport.TxExtendedId = extended;
  return {CanFrame(delay, responseId, extended, std::move(frame))};
}

std::vector<EcuFrame> VirtualEcu::ReceiveKLine(const EcuBus& bus, const Message& request) const {
  LineAddress address;
  // The header's addresses are recorded so the reply can be addressed back to the sender.
  const std::vector<uint8_t> service = LineService(bus, request.Data, address);
  if (service.empty()) return {};
  std::vector<EcuFrame> frames;
  for (auto& [delay, reply] : Answer(service, false)) {
    // K-line and J1850 replies are single messages, however long they are.
    frames.push_back({settings_.LatencyMs + delay, LineReply(bus, address, reply)});
  }
  return frames;
}

std::optional<Message> VirtualEcu::FastInit(const EcuBus& bus, const Message& request) const {
  if (!settings_.Enabled) return std::nullopt;
  LineAddress address;
  const std::vector<uint8_t> service = LineService(bus, request.Data, address);
  if (service.empty()) return std::nullopt;
  const auto replies = Answer(service, false);
  // Only the first reply from the service table is used.
  if (replies.empty()) return std::nullopt;
  return LineReply(bus, address, replies.front().second);
}

std::array<uint8_t, 2> VirtualEcu::KeyBytes(ProtocolKind kind) const {
  // A configured pair overrides the per-protocol default for every protocol.
  if (settings_.KeyBytes) return *settings_.KeyBytes;
  return kind == ProtocolKind::Iso14230 ? std::array<uint8_t, 2>{0xEF, 0x8F} : std::array<uint8_t, 2>{0x08, 0x08};
}

}  // namespace Sim
