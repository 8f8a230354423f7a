// Fixture of the simulated library's own tests: loads the 04.04 or the 05.00 build (the test
// parameter) and calls its entry points with native structures of that version, hiding where
// the two versions differ (message layouts, the RESOURCE_STRUCT of connect, ISO 15765 as a
// physical or a logical channel).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ApiParamName.h"
#include "HexBytes.h"
#include "SimJ2534.h"
#include "SimLibrary.h"

namespace SimTests {

using TestSupport::Hex;
using TestSupport::SimApi;
using TestSupport::SimLibrary;
namespace P = SimJ2534::Protocol;
namespace I = SimJ2534::Ioctl;

// J2534 statuses used by the tests.
enum : int32_t {
  // Values follow the J2534 status numbering, and gaps are numbers these tests never expect.
  kOk = 0,
  kNotSupported = 1,
  kInvalidChannelId = 2,
  kProtocolNotSupported = 3,
  kNullParameter = 4,
  kIoctlValueNotSupported = 5,
  kFlagNotSupported = 6,
  kFailed = 7,
  kDeviceNotConnected = 8,
  kTimeout = 9,
  kInvalidMsg = 10,
  kTimeIntervalNotSupported = 11,
  kExceededLimit = 12,
  kInvalidMsgId = 13,
  kDeviceInUse = 14,
  kIoctlIdNotSupported = 15,
  kBufferEmpty = 16,
  kPinNotSupported = 19,
  kResourceConflict = 20,
  kMsgProtocolId = 21,
  kInvalidFilterId = 22,
  kNotUnique = 24,
  kBaudRateNotSupported = 25,
  kInvalidDeviceId = 26,
  kNullRequired = 28,
  kFilterTypeNotSupported = 29,
  kParamNotSupported = 30,
  kPinInUse = 32,
  kInitFailed = 33,
  kOpenFailed = 34,
  kBufferTooSmall = 35,
  kLogChanNotAllowed = 36,
  kSelectTypeNotSupported = 37,
  kInvalidChannelDescriptor = 39,
};

// A message as the tests write and read it, in either version.
struct Msg {
  // Protocol, RxStatus, Timestamp and ExtraDataIndex are filled on reads. For CAN-type protocols
  // the tests put the 4-byte CAN id at the front of Data.
  uint32_t Protocol = 0;
  uint32_t RxStatus = 0;
  uint32_t TxFlags = 0;
  uint32_t Timestamp = 0;
  uint32_t ExtraDataIndex = 0;
  std::vector<uint8_t> Data;
};

// Only protocol, flags and data are set; Hex turns the spaced hex text into bytes.
inline Msg TxMsg(uint32_t protocol, const char* hex, uint32_t txFlags = 0) {
  Msg m;
  m.Protocol = protocol;
  m.TxFlags = txFlags;
  m.Data = Hex(hex);
  return m;
}

// Native PASSTHRU_MSG arrays of one version, with the data buffers 05.00 needs.
class NativeMsgs {
 public:
  // A 04.04 message holds its data inline, so zeroing the array is enough. A 05.00 message only
  // points at a buffer, so buffers_ owns one buffer of bufferSize bytes per message. The pointers
  // are taken once, so buffers_ must not change size afterwards.
  NativeMsgs(SimApi api, size_t count, uint32_t bufferSize = 4128) : api_(api) {
    if (api == SimApi::V0404) {
      v0404_.resize(count);
      std::memset(v0404_.data(), 0, count * sizeof(SimJ2534::PassThruMsgV0404));
    } else {
      v0500_.resize(count);
      buffers_.assign(count, std::vector<uint8_t>(bufferSize));
      for (size_t i = 0; i < count; ++i) {
        v0500_[i] = {};
        v0500_[i].DataBuffer = buffers_[i].data();
        v0500_[i].DataBufferSize = bufferSize;
      }
    }
  }

  // Callers step through the returned array using the native struct size of the active version.
  void* Data() { return api_ == SimApi::V0404 ? static_cast<void*>(v0404_.data()) : static_cast<void*>(v0500_.data()); }

  // Set does not check bounds. The index must be below count, and the data must fit the native
  // buffer (bufferSize on 05.00).
  void Set(size_t i, const Msg& m) {
    if (api_ == SimApi::V0404) {
      auto& n = v0404_[i];
      n.ProtocolID = m.Protocol;
      n.TxFlags = m.TxFlags;
      n.DataSize = static_cast<uint32_t>(m.Data.size());
      std::copy(m.Data.begin(), m.Data.end(), n.Data);
    } else {
      auto& n = v0500_[i];
      n.ProtocolID = m.Protocol;
      n.TxFlags = m.TxFlags;
      n.DataLength = static_cast<uint32_t>(m.Data.size());
      std::copy(m.Data.begin(), m.Data.end(), n.DataBuffer);
    }
  }

  Msg Get(size_t i) const {
    Msg m;
    if (api_ == SimApi::V0404) {
      const auto& n = v0404_[i];
      // DataSize is clamped to 4128 so that a length reported by the library never reads past the
      // inline array.
      m = {n.ProtocolID, n.RxStatus, n.TxFlags, n.Timestamp, n.ExtraDataIndex, {n.Data, n.Data + std::min(n.DataSize, 4128u)}};
    } else {
      const auto& n = v0500_[i];
      // For example, a DataLength of 20 with a 16-byte buffer yields only 16 bytes.
      const uint32_t size = std::min(n.DataLength, n.DataBufferSize);
      m = {n.ProtocolID, n.RxStatus, n.TxFlags, n.Timestamp, n.ExtraDataIndex, {n.DataBuffer, n.DataBuffer + size}};
    }
    return m;
  }

  // Returns the unclamped length exactly as the library reported it, unlike Get.
  uint32_t Length(size_t i) const { return api_ == SimApi::V0404 ? v0404_[i].DataSize : v0500_[i].DataLength; }

 private:
  SimApi api_;
  std::vector<SimJ2534::PassThruMsgV0404> v0404_;
  std::vector<SimJ2534::PassThruMsgV0500> v0500_;
  std::vector<std::vector<uint8_t>> buffers_;
};

// The pins 05.00 connects a protocol on.
inline std::vector<uint32_t> DefaultPins(uint32_t protocol) {
  // Any protocol not listed, CAN and ISO 15765 among them, falls through to pins 6 and 14.
  switch (protocol) {
    case P::J1850VPW: return {2};
    case P::J1850PWM: return {2, 10};
    case P::ISO9141:
    case P::ISO14230: return {7, 15};
    case P::SCI_A_ENGINE: return {7, 6};
    default: return {6, 14};
  }
}

class SimFixture : public ::testing::TestWithParam<SimApi> {
 protected:
  // Each test loads its own SimLibrary, so devices, ids, the last-error text and the call log all
  // start fresh.
  void SetUp() override { sim_ = std::make_unique<SimLibrary>(GetParam()); }
  void TearDown() override { sim_.reset(); }

  const SimLibrary& Sim() const { return *sim_; }
  bool V5() const { return GetParam() == SimApi::V0500; }
  template <class Fn>
  Fn F(const char* name) const {
    return sim_->Function<Fn>(name);
  }

  // The ISO 15765 protocol number of messages: 6 on 04.04, ISO15765_LOGICAL on 05.00.
  uint32_t IsoProtocol() const { return V5() ? P::ISO15765_LOGICAL : P::ISO15765; }

  int32_t Open(const char* name, uint32_t& id) const { return F<SimJ2534::PassThruOpenFn>("PassThruOpen")(name, &id); }

  // Uses EXPECT rather than ASSERT so the test keeps running. On failure it returns 0, because a
  // refused open leaves id untouched.
  uint32_t OpenDevice() const {
    uint32_t id = 0;
    EXPECT_EQ(Open("", id), kOk);
    return id;
  }

  int32_t Close(uint32_t id) const { return F<SimJ2534::PassThruCloseFn>("PassThruClose")(id); }

  int32_t Connect(uint32_t device, uint32_t protocol, uint32_t flags, uint32_t baud, uint32_t& channel,
                  std::vector<uint32_t> pins = {}) const {
    // 04.04 takes no resources, so pins is ignored on that build.
    if (!V5()) return F<SimJ2534::PassThruConnectV0404Fn>("PassThruConnect")(device, protocol, flags, baud, &channel);
    if (pins.empty()) pins = DefaultPins(protocol);
    // The pin vector stays alive until the call returns; the struct only points into it.
    SimJ2534::ResourceStruct resources{1, static_cast<uint32_t>(pins.size()), pins.data()};
    return F<SimJ2534::PassThruConnectV0500Fn>("PassThruConnect")(device, protocol, flags, baud, resources, &channel);
  }

  uint32_t ConnectChannel(uint32_t device, uint32_t protocol, uint32_t baud, uint32_t flags = 0) const {
    uint32_t channel = 0;
    EXPECT_EQ(Connect(device, protocol, flags, baud, channel), kOk);
    return channel;
  }

  // Hex must fit the descriptor's address arrays, which are filled from their start and not
  // length-checked here.
  static SimJ2534::Iso15765ChannelDescriptor Descriptor(const char* local, const char* remote, uint32_t txFlags = 0) {
    SimJ2534::Iso15765ChannelDescriptor descriptor{};
    descriptor.LocalTxFlags = descriptor.RemoteTxFlags = txFlags;
    const auto l = Hex(local);
    const auto r = Hex(remote);
    std::copy(l.begin(), l.end(), descriptor.LocalAddress);
    std::copy(r.begin(), r.end(), descriptor.RemoteAddress);
    return descriptor;
  }

  int32_t LogicalConnect(uint32_t physical, const SimJ2534::Iso15765ChannelDescriptor& descriptor, uint32_t& channel,
                         uint32_t protocol = P::ISO15765_LOGICAL) const {
    // Connect flags are always 0 for logical channels opened through this helper.
    return F<SimJ2534::PassThruLogicalConnectFn>("PassThruLogicalConnect")(physical, protocol, 0, &descriptor, &channel);
  }

  int32_t LogicalConnect(uint32_t physical, const char* local, const char* remote, uint32_t& channel) const {
    return LogicalConnect(physical, Descriptor(local, remote), channel);
  }

  // An ISO 15765 channel that talks to the ECU at 7E0/7E8: on 04.04 a physical channel with a
  // flow-control filter, on 05.00 a logical channel on a CAN channel.
  uint32_t OpenIsoChannel(uint32_t device) const {
    if (!V5()) {
      const uint32_t channel = ConnectChannel(device, P::ISO15765, 500000);
      uint32_t filter = 0;
      // The filter id is not needed by callers, so it is dropped; the filter lasts as long as the
      // channel.
      EXPECT_EQ(StartFilter(channel, SimJ2534::FilterType::FLOW_CONTROL, TxMsg(P::ISO15765, "FF FF FF FF"),
                            TxMsg(P::ISO15765, "00 00 07 E8"), TxMsg(P::ISO15765, "00 00 07 E0"), filter),
                kOk);
      return channel;
    }
    const uint32_t can = ConnectChannel(device, P::CAN, 500000);
    uint32_t channel = 0;
    EXPECT_EQ(LogicalConnect(can, "00 00 07 E0 00", "00 00 07 E8 00", channel), kOk);
    return channel;
  }

  int32_t Write(uint32_t channel, const std::vector<Msg>& messages, uint32_t& count, uint32_t timeout = 0) const {
    NativeMsgs native(GetParam(), messages.size(), 4128);
    for (size_t i = 0; i < messages.size(); ++i) native.Set(i, messages[i]);
    count = static_cast<uint32_t>(messages.size());
    // 05.00 queues messages and has no write timeout, so timeout matters only on 04.04. count goes
    // in as the number offered and comes back as the number taken.
    if (V5()) return F<SimJ2534::PassThruQueueMsgsFn>("PassThruQueueMsgs")(channel, native.Data(), &count);
    return F<SimJ2534::PassThruWriteMsgsFn>("PassThruWriteMsgs")(channel, native.Data(), &count, timeout);
  }

  void Send(uint32_t channel, const Msg& message) const {
    uint32_t count = 0;
    // ASSERT inside a void helper only leaves the helper, though gtest still records the failure.
    ASSERT_EQ(Write(channel, {message}, count), kOk);
    ASSERT_EQ(count, 1u);
  }

  int32_t Read(uint32_t channel, std::vector<Msg>& messages, uint32_t wanted, uint32_t timeout,
               uint32_t bufferSize = 4128) const {
    // At least one native slot is allocated so that a request for zero messages still passes a
    // valid array.
    NativeMsgs native(GetParam(), std::max<uint32_t>(wanted, 1), bufferSize);
    uint32_t count = wanted;
    const int32_t status = F<SimJ2534::PassThruReadMsgsFn>("PassThruReadMsgs")(channel, native.Data(), &count, timeout);
    messages.clear();
    // Copies no more than wanted, even if the library reports a larger count.
    for (uint32_t i = 0; i < count && i < wanted; ++i) messages.push_back(native.Get(i));
    return status;
  }

  // Takes every message waiting on the channel, without waiting for more.
  void Drain(uint32_t channel) const {
    std::vector<Msg> got;
    // Stops at the first status other than kOk or the first empty batch; a timeout of 0 means
    // nothing is waited for.
    while (Read(channel, got, 10, 0) == kOk && !got.empty()) {
    }
  }

  // Every message that arrives within the time, without indications and echoes.
  std::vector<Msg> ReadReplies(uint32_t channel, uint32_t timeoutMs) const {
    std::vector<Msg> replies;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls in 10 ms reads until the deadline, so it always takes the full time even if replies
    // come early.
    while (std::chrono::steady_clock::now() < end) {
      std::vector<Msg> got;
      Read(channel, got, 10, 10);
      for (Msg& m : got) {
        // Any message with one of the 0x0B RxStatus bits set is dropped.
        if ((m.RxStatus & 0x0B) == 0) replies.push_back(std::move(m));
      }
    }
    return replies;
  }

  int32_t StartFilter(uint32_t channel, uint32_t type, const Msg& mask, const Msg& pattern, const Msg& flow,
                      uint32_t& id, bool withFlow = true) const {
    // Three native slots of 16-byte buffers hold mask, pattern and flow, so 05.00 filter messages
    // must not exceed 16 bytes.
    NativeMsgs native(GetParam(), 3, 16);
    native.Set(0, mask);
    native.Set(1, pattern);
    native.Set(2, flow);
    auto* base = static_cast<uint8_t*>(native.Data());
    // Data() is untyped, so the second and third messages are found by stepping the native struct
    // size.
    const size_t stride = V5() ? sizeof(SimJ2534::PassThruMsgV0500) : sizeof(SimJ2534::PassThruMsgV0404);
    if (V5()) {
      // 05.00 takes no flow message; flow and withFlow are ignored on that build.
      return F<SimJ2534::PassThruStartMsgFilterV0500Fn>("PassThruStartMsgFilter")(channel, type, base, base + stride, &id);
    }
    return F<SimJ2534::PassThruStartMsgFilterV0404Fn>("PassThruStartMsgFilter")(
        channel, type, base, base + stride, withFlow ? base + 2 * stride : nullptr, &id);
  }

  uint32_t PassAll(uint32_t channel, uint32_t protocol) const {
    uint32_t id = 0;
    // A one-byte zero mask makes every message of at least one byte match the zero pattern, so all
    // traffic passes.
    EXPECT_EQ(StartFilter(channel, SimJ2534::FilterType::PASS, TxMsg(protocol, "00"), TxMsg(protocol, "00"), {}, id, false), kOk);
    return id;
  }

  int32_t Ioctl(uint32_t target, uint32_t id, void* in, void* out) const {
    return F<SimJ2534::PassThruIoctlFn>("PassThruIoctl")(target, id, in, out);
  }

  int32_t SetConfig(uint32_t channel, uint32_t parameter, uint32_t value) const {
    SimJ2534::SConfig config{parameter, value};
    SimJ2534::SConfigList list{1, &config};
    // Sends a one-entry config list; the out parameter stays null.
    return Ioctl(channel, I::SET_CONFIG, &list, nullptr);
  }

  int32_t GetConfig(uint32_t channel, uint32_t parameter, uint32_t& value) const {
    // The value is seeded with 0xDEADBEEF so that a parameter the library did not fill stays
    // visible.
    SimJ2534::SConfig config{parameter, 0xDEADBEEF};
    SimJ2534::SConfigList list{1, &config};
    const int32_t status = Ioctl(channel, I::GET_CONFIG, &list, nullptr);
    // The value is copied back whatever the status, so callers check the status first.
    value = config.Value;
    return status;
  }

  std::string LastError() const {
    // The buffer is zeroed so that an empty last-error text reads back as "".
    char text[80] = {};
    EXPECT_EQ(F<SimJ2534::PassThruGetLastErrorFn>("PassThruGetLastError")(text), kOk);
    return text;
  }

 private:
  std::unique_ptr<SimLibrary> sim_;
};

// ApiParamName names each instance after its build, so each test appears once per version it runs
// on.
#define SIM_BOTH_VERSIONS(Suite) \
  INSTANTIATE_TEST_SUITE_P(Api, Suite, ::testing::Values(SimApi::V0404, SimApi::V0500), ::TestSupport::ApiParamName)
#define SIM_ONLY_VERSION(Suite, api) INSTANTIATE_TEST_SUITE_P(Api, Suite, ::testing::Values(api), ::TestSupport::ApiParamName)

}  // namespace SimTests
