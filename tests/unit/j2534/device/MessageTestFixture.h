// Fixture of the device's message, filter and I/O-control tests: a PassThruDevice on the simulated
// library of the test parameter (04.04 or 05.00), opened by name, with helpers that connect the
// channels the tests talk on, steer the simulation and read its call log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HexBytes.h"
#include "SimLibrary.h"
#include "j2534/Exception.h"
#include "j2534/J2534DeviceException.h"
#include "j2534/MemoryStream.h"
#include "j2534/PassThruDevice.h"
#include "j2534/PassThruDeviceDefinition.h"

namespace Velmar::J2534::MessageTests {

using TestSupport::Hex;
using TestSupport::SimApi;
using TestSupport::SimLibrary;
using Clock = std::chrono::steady_clock;

// A definition of the simulated device of one API version, opened by its name (no 05.00 scan).
inline PassThruDeviceDefinition SimDefinition(SimApi api) {
  const std::string xml =
      "<Device><Vendor>Tarvik test tooling</Vendor><Name>Simulated device</Name>"
      "<ConfigApplication></ConfigApplication><FunctionLibrary>" +
      SimLibrary::Path(api) + "</FunctionLibrary><DeviceApiNameDesignation>SimJ2534</DeviceApiNameDesignation>" +
      "<J2534Version>" + (api == SimApi::V0404 ? "0" : "1") + "</J2534Version>" +
      "<J2534PlatformTarget>0</J2534PlatformTarget></Device>";
  MemoryStream stream(TestSupport::Ascii(xml));
  return PassThruDeviceDefinition::FromXml(&stream);
}

inline PassThruTxMessage Tx(ProtocolID protocol, std::string_view hex, int32_t serviceIdOffset = 0,
                            TxFlags flags = TxFlags::NONE) {
  return PassThruTxMessage(protocol, flags, serviceIdOffset, Hex(hex));
}

// "Kind: message" of what the call raised, or "no error".
inline std::string Failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return std::string(e.KindName()) + ": " + e.Message();
  }
  return "no error";
}

// The J2534 status the call raised, or none when it raised nothing (other errors pass).
inline std::optional<J2534ErrorCode> DeviceError(const std::function<void()>& call) {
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

class MessageTestFixture : public ::testing::TestWithParam<SimApi> {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<SimLibrary>(GetParam());
    const PassThruDeviceDefinition definition = SimDefinition(GetParam());
    device_ = PassThruDevice::Create(&definition);
    ASSERT_NE(device_, nullptr);
  }

  void TearDown() override {
    device_.reset();
    sim_.reset();
  }

  PassThruDevice& Device() { return *device_; }
  const SimLibrary& Sim() const { return *sim_; }
  bool V5() const { return GetParam() == SimApi::V0500; }

  // Opens the device; its id is 1 after the simulation's reset.
  uint32_t Open() {
    EXPECT_TRUE(device_->Open());
    return device_->DeviceId();
  }

  uint32_t Connect(ProtocolID protocol, uint32_t baudRate) {
    return device_->Connect(protocol, ConnectFlags::NONE, baudRate);
  }

  // A channel that talks ISO 15765 to the ECU at 7E0/7E8: on 04.04 a physical channel with a
  // flow-control filter, on 05.00 a logical channel on a CAN channel. The log is cleared.
  uint32_t OpenIsoChannel() {
    if (device_->DeviceId() == 0) Open();
    uint32_t channel;
    if (!V5()) {
      channel = Connect(ProtocolID::ISO15765, 500000);
      device_->StartMessageFilter(channel, 3, Tx(ProtocolID::ISO15765, "FF FF FF FF"),
                                  Tx(ProtocolID::ISO15765, "00 00 07 E8"), Tx(ProtocolID::ISO15765, "00 00 07 E0"));
    } else {
      channel = LogicalChannel(Connect(ProtocolID::CAN, 500000), "00 00 07 E0 00", "00 00 07 E8 00");
    }
    sim_->ClearLog();
    return channel;
  }

  uint32_t LogicalChannel(uint32_t can, std::string_view local, std::string_view remote) {
    return device_->LogicalConnect(can, 0, ISO15765ChannelDescriptor(0, 0, Hex(local), Hex(remote)));
  }

  // The native ISO 15765 protocol number of received messages in scenario statements.
  std::string IsoProto() const { return V5() ? "0x200" : "6"; }
  // A scenario message of the ISO 15765 protocol.
  std::string IsoMsg(std::string_view hex, std::string_view extra = "") const {
    return "{proto=" + IsoProto() + " " + std::string(extra) + " data=" + std::string(hex) + "}";
  }

  // Forces the next reads of the channel (skipped calls) to hand out these messages, in one call.
  void ForceRead(std::string_view messages, std::string_view status = "0") const {
    sim_->Apply("force PassThruReadMsgs status=" + std::string(status) + " " + std::string(messages));
  }

  // The entry point that writes messages: PassThruWriteMsgs (04.04) or PassThruQueueMsgs (05.00).
  const char* WriteEntry() const { return V5() ? "PassThruQueueMsgs" : "PassThruWriteMsgs"; }

  std::vector<std::string> Log(std::string_view entry) const { return sim_->LogOf(entry); }

  // The "timeout=" of every PassThruReadMsgs call in the log, in order.
  std::vector<int64_t> ReadSlices() const {
    std::vector<int64_t> slices;
    for (const std::string& line : Log("PassThruReadMsgs")) slices.push_back(LogNumber(line, "timeout"));
    return slices;
  }

  static std::vector<std::string> Payloads(const PassThruRxMessages& result) {
    std::vector<std::string> data;
    for (const PassThruRxMessage& message : result.Messages) data.push_back(TestSupport::ToHex(message.Data));
    return data;
  }

 private:
  std::unique_ptr<SimLibrary> sim_;
  std::unique_ptr<PassThruDevice> device_;
};

inline std::string ApiName(const ::testing::TestParamInfo<SimApi>& info) {
  return info.param == SimApi::V0404 ? "v0404" : "v0500";
}

}  // namespace Velmar::J2534::MessageTests

#define MESSAGE_TESTS_BOTH_VERSIONS(Suite)                                                                  \
  INSTANTIATE_TEST_SUITE_P(Api, Suite, ::testing::Values(TestSupport::SimApi::V0404, TestSupport::SimApi::V0500), \
                           ::Velmar::J2534::MessageTests::ApiName)
#define MESSAGE_TESTS_ONLY_VERSION(Suite, api) \
  INSTANTIATE_TEST_SUITE_P(Api, Suite, ::testing::Values(api), ::Velmar::J2534::MessageTests::ApiName)
