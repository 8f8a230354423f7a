// Fixture of the device's message, filter and I/O-control tests: the device test fixture with the
// device created up front, plus helpers that connect the channel the ECU answers on, force what
// the device's reads hand out, and pick numbers out of the simulation's call log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceTestFixture.h"

namespace Velmar::J2534::MessageTests {

using DeviceTests::ErrorOf;
using TestSupport::Hex;
using TestSupport::SimApi;
using Clock = std::chrono::steady_clock;

inline PassThruTxMessage Tx(ProtocolID protocol, std::string_view hex, int32_t serviceIdOffset = 0,
                            TxFlags flags = TxFlags::NONE) {
  return PassThruTxMessage(protocol, flags, serviceIdOffset, Hex(hex));
}

// The J2534 status the call raised, or none when it raised nothing (other errors pass).
inline std::optional<J2534ErrorCode> StatusRaised(const std::function<void()>& call) {
  try {
    call();
  } catch (const J2534DeviceException& e) {
    return e.ErrorCode();
  }
  return std::nullopt;
}

// The number after the first "name=" in a log line, or -1.
inline int64_t LogNumber(const std::string& line, std::string_view name) {
  const std::string key = std::string(name) + "=";
  for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
    if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '(' || line[at - 1] == '{') {
      return std::stoll(line.substr(at + key.size()));
    }
  }
  return -1;
}

inline double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class MessageTestFixture : public DeviceTests::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    CreateDevice();
  }

  // Opens the device and returns its id.
  uint32_t Open() {
    EXPECT_TRUE(Device().Open());
    return Device().DeviceId();
  }

  uint32_t Connect(ProtocolID protocol, uint32_t baudRate) {
    return Device().Connect(protocol, ConnectFlags::NONE, baudRate);
  }

  uint32_t LogicalChannel(uint32_t can, std::string_view local, std::string_view remote) {
    return Device().LogicalConnect(can, 0, ISO15765ChannelDescriptor(0, 0, Hex(local), Hex(remote)));
  }

  // A channel that talks ISO 15765 to the ECU at 7E0/7E8: on 04.04 a physical channel with a
  // flow-control filter, on 05.00 a logical channel on a CAN channel. The log is cleared.
  uint32_t OpenIsoChannel() {
    if (Device().DeviceId() == 0) Open();
    uint32_t channel;
    if (!V5()) {
      channel = Connect(ProtocolID::ISO15765, 500000);
      Device().StartMessageFilter(channel, 3, Tx(ProtocolID::ISO15765, "FF FF FF FF"),
                                  Tx(ProtocolID::ISO15765, "00 00 07 E8"), Tx(ProtocolID::ISO15765, "00 00 07 E0"));
    } else {
      channel = LogicalChannel(Connect(ProtocolID::CAN, 500000), "00 00 07 E0 00", "00 00 07 E8 00");
    }
    Sim().ClearLog();
    return channel;
  }

  // A received ISO 15765 message in a scenario statement (the native protocol of the version).
  std::string IsoMsg(std::string_view hex, std::string_view extra = "") const {
    return std::string("{proto=") + (V5() ? "0x200" : "6") + " " + std::string(extra) + " data=" + std::string(hex) +
           "}";
  }

  // The next read of the device is skipped and hands out these messages with this status.
  void ForceRead(std::string_view messages, std::string_view status = "0") const {
    Sim().Apply("force PassThruReadMsgs status=" + std::string(status) + " " + std::string(messages));
  }

  // The entry point that writes messages: PassThruWriteMsgs (04.04) or PassThruQueueMsgs (05.00).
  const char* WriteEntry() const { return V5() ? "PassThruQueueMsgs" : "PassThruWriteMsgs"; }

  // The "timeout=" of every PassThruReadMsgs call in the log, in order.
  std::vector<int64_t> ReadSlices() const {
    std::vector<int64_t> slices;
    for (const std::string& line : LogOf("PassThruReadMsgs")) slices.push_back(LogNumber(line, "timeout"));
    return slices;
  }

  static std::vector<std::string> Payloads(const PassThruRxMessages& result) {
    std::vector<std::string> data;
    for (const PassThruRxMessage& message : result.Messages) data.push_back(TestSupport::ToHex(message.Data));
    return data;
  }
};

}  // namespace Velmar::J2534::MessageTests
