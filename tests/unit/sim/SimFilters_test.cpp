// Message filters of the simulated device: pass and block rules, flow-control filters (04.04
// only), the checks of filter messages, stop and clear.
#include "SimFixture.h"

namespace SimTests {
namespace {

namespace F = SimJ2534::FilterType;

// The suite runs on both builds; the V0404 and V0500 subclasses below add version-specific tests.
class SimFilters : public SimFixture {
 protected:
  int32_t Stop(uint32_t channel, uint32_t id) const {
    return F<SimJ2534::PassThruStopMsgFilterFn>("PassThruStopMsgFilter")(channel, id);
  }

  // How many ECU frames a tester-present request brings on a raw CAN channel.
  size_t Answers(uint32_t channel) const {
    // The request goes out from CAN id 7E0 with the data 02 3E 00. The reply that comes back is
    // counted, so 0 means the filters dropped it.
    Send(channel, TxMsg(P::CAN, "00 00 07 E0 02 3E 00"));
    std::vector<Msg> got;
    // Up to 5 frames are read with a 20 ms timeout. The status is ignored because Read clears got
    // first, so a timeout counts as zero.
    Read(channel, got, 5, 20);
    return got.size();
  }
};
SIM_BOTH_VERSIONS(SimFilters);

TEST_P(SimFilters, PassAndBlockFiltersDecideWhatIsReceived) {
  const uint32_t channel = ConnectChannel(OpenDevice(), P::CAN, 500000);
  // A fresh CAN channel with no pass filter receives nothing.
  EXPECT_EQ(Answers(channel), 0u);
  uint32_t pass = 0, block = 0;
  // The mask covers the whole 4-byte CAN id and the pattern is 7E9, so the ECU reply from 7E8 is
  // not passed.
  ASSERT_EQ(StartFilter(channel, F::PASS, TxMsg(P::CAN, "FF FF FF FF"), TxMsg(P::CAN, "00 00 07 E9"), {}, pass, false), kOk);
  EXPECT_EQ(Answers(channel), 0u) << "7E8 does not match the pass filter";
  // With mask FF FF FF F0 the last id byte E8 is masked to E0, which equals the pattern, so 7E8
  // passes. The pass id variable is reused, but the first filter stays active.
  ASSERT_EQ(StartFilter(channel, F::PASS, TxMsg(P::CAN, "FF FF FF F0"), TxMsg(P::CAN, "00 00 07 E0"), {}, pass, false), kOk);
  EXPECT_EQ(Answers(channel), 1u);
  // This block filter looks only at the fifth byte, the first data byte. The expected zero count
  // shows the reply carries 02 there, and a matching block overrides the matching pass.
  ASSERT_EQ(StartFilter(channel, F::BLOCK, TxMsg(P::CAN, "00 00 00 00 FF"), TxMsg(P::CAN, "00 00 00 00 02"), {}, block, false), kOk);
  EXPECT_EQ(Answers(channel), 0u) << "a matching block filter wins";
  ASSERT_EQ(Stop(channel, block), kOk);
  EXPECT_EQ(Answers(channel), 1u);
  EXPECT_EQ(Stop(channel, block), kInvalidFilterId);
  // CLEAR_MSG_FILTERS removes the pass filters as well, so the channel is back to receiving
  // nothing.
  ASSERT_EQ(Ioctl(channel, I::CLEAR_MSG_FILTERS, nullptr, nullptr), kOk);
  EXPECT_EQ(Answers(channel), 0u);
}

// Unlike CAN, an ISO 14230 channel delivers the reply with no filter at all.
TEST_P(SimFilters, KLineReceivesEverythingUntilAPassFilterIsSet) {
  const uint32_t channel = ConnectChannel(OpenDevice(), P::ISO14230, 10400);
  Send(channel, TxMsg(P::ISO14230, "C2 33 F1 3E 00"));
  std::vector<Msg> got;
  EXPECT_EQ(Read(channel, got, 1, 50), kOk);
  uint32_t id = 0;
  // Mask 00 FF with pattern 00 01 passes only messages whose second byte is 01. The timeout
  // expected next shows the reply does not have that byte.
  ASSERT_EQ(StartFilter(channel, F::PASS, TxMsg(P::ISO14230, "00 FF"), TxMsg(P::ISO14230, "00 01"), {}, id, false), kOk);
  Send(channel, TxMsg(P::ISO14230, "C2 33 F1 3E 00"));
  EXPECT_EQ(Read(channel, got, 1, 30), kTimeout);
}

TEST_P(SimFilters, FilterMessagesAreChecked) {
  const uint32_t device = OpenDevice();
  const uint32_t channel = ConnectChannel(device, P::CAN, 500000);
  uint32_t id = 0;
  const Msg fourBytes = TxMsg(P::CAN, "FF FF FF FF");
  // Filter type 9 is not a known type in either build.
  EXPECT_EQ(StartFilter(channel, 9, fourBytes, fourBytes, {}, id, false), kFilterTypeNotSupported);
  // A pattern of 2 bytes against a mask of 4 bytes is refused as kInvalidMsg.
  EXPECT_EQ(StartFilter(channel, F::PASS, fourBytes, TxMsg(P::CAN, "00 00"), {}, id, false), kInvalidMsg);
  // Mask and pattern have equal lengths here, yet 13 bytes are still refused as too long for a CAN
  // filter.
  EXPECT_EQ(StartFilter(channel, F::PASS, TxMsg(P::CAN, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C"),
                        TxMsg(P::CAN, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C"), {}, id, false),
            kInvalidMsg);
  // Messages of protocol ISO 14230 do not match a CAN channel's protocol.
  EXPECT_EQ(StartFilter(channel, F::PASS, TxMsg(P::ISO14230, "FF"), TxMsg(P::ISO14230, "00"), {}, id, false), kMsgProtocolId);
  EXPECT_EQ(StartFilter(channel + 40, F::PASS, fourBytes, fourBytes, {}, id, false), kInvalidChannelId);
  // withFlow is left true here, so 04.04 receives a flow message. The refusal comes from the
  // channel being plain CAN.
  EXPECT_EQ(StartFilter(channel, F::FLOW_CONTROL, fourBytes, fourBytes, fourBytes, id), kFilterTypeNotSupported)
      << (V5() ? "05.00 has no flow-control filters" : "flow control belongs to ISO 15765");
  // Identical pass filters are accepted repeatedly, up to ten per channel; the eleventh gives
  // kExceededLimit.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(StartFilter(channel, F::PASS, fourBytes, fourBytes, {}, id, false), kOk);
  EXPECT_EQ(StartFilter(channel, F::PASS, fourBytes, fourBytes, {}, id, false), kExceededLimit);
}

// These subclasses exist only so that each can be instantiated for a single build.
class SimFiltersV0404 : public SimFilters {};
SIM_ONLY_VERSION(SimFiltersV0404, SimApi::V0404);
class SimFiltersV0500 : public SimFilters {};
SIM_ONLY_VERSION(SimFiltersV0500, SimApi::V0500);

TEST_P(SimFiltersV0404, FlowControlFiltersTakeOneCanIdEach) {
  const uint32_t channel = ConnectChannel(OpenDevice(), P::ISO15765, 500000);
  auto start = F<SimJ2534::PassThruStartMsgFilterV0404Fn>("PassThruStartMsgFilter");
  // Slot 0 is the mask, 1 the pattern (7E8), 2 the flow id (7E0), and 3 a 3-byte flow message too
  // short to be a CAN id.
  NativeMsgs m(SimApi::V0404, 4);
  m.Set(0, TxMsg(P::ISO15765, "FF FF FF FF"));
  m.Set(1, TxMsg(P::ISO15765, "00 00 07 E8"));
  m.Set(2, TxMsg(P::ISO15765, "00 00 07 E0"));
  m.Set(3, TxMsg(P::ISO15765, "00 00 07"));
  auto* msgs = static_cast<SimJ2534::PassThruMsgV0404*>(m.Data());
  uint32_t id = 0;
  // A flow-control filter needs a flow message, and a pass filter must not have one. The library
  // checks both cases.
  EXPECT_EQ(start(channel, F::FLOW_CONTROL, &msgs[0], &msgs[1], nullptr, &id), kNullParameter);
  EXPECT_EQ(start(channel, F::PASS, &msgs[0], &msgs[1], &msgs[2], &id), kNullRequired);
  EXPECT_EQ(start(channel, F::FLOW_CONTROL, &msgs[0], &msgs[1], &msgs[3], &id), kInvalidMsg);
  EXPECT_EQ(start(channel, F::FLOW_CONTROL, &msgs[0], &msgs[1], &msgs[2], nullptr), kNullParameter);
  ASSERT_EQ(start(channel, F::FLOW_CONTROL, &msgs[0], &msgs[1], &msgs[2], &id), kOk);
  // Repeating the same flow-control pair is refused with kNotUnique, unlike the pass filters of
  // the CAN test.
  EXPECT_EQ(start(channel, F::FLOW_CONTROL, &msgs[0], &msgs[1], &msgs[2], &id), kNotUnique);
  // at(4) is the fifth logged start, the successful one: the four refused calls above come first.
  // It shows channel 1, type 3, protocol 6 and filter id 1.
  EXPECT_EQ(Sim().LogOf("PassThruStartMsgFilter").at(4),
            "PassThruStartMsgFilter(chan=1, type=3, mask={proto=6 tx=0x0 data=FF FF FF FF}, "
            "pattern={proto=6 tx=0x0 data=00 00 07 E8}, fc={proto=6 tx=0x0 data=00 00 07 E0}) -> 0 id=1");
}

TEST_P(SimFiltersV0500, LogicalChannelsTakeNoFilters) {
  const uint32_t can = ConnectChannel(OpenDevice(), P::CAN, 500000);
  uint32_t logical = 0, id = 0;
  // The local address is 7E0 and the remote address is 7E8, each followed by one extra zero byte.
  ASSERT_EQ(LogicalConnect(can, "00 00 07 E0 00", "00 00 07 E8 00", logical), kOk);
  const Msg mask = TxMsg(P::ISO15765_LOGICAL, "FF FF FF FF");
  // Filters are refused on a logical channel, while the physical CAN channel below still takes
  // them.
  EXPECT_EQ(StartFilter(logical, F::PASS, mask, TxMsg(P::ISO15765_LOGICAL, "00 00 07 E8"), {}, id), kNotSupported);
  // A single 05.00 message with an 8-byte buffer is enough to hold the 4-byte mask.
  NativeMsgs m(SimApi::V0500, 1, 8);
  m.Set(0, TxMsg(P::CAN, "FF FF FF FF"));
  // 05.00's PassThruStartMsgFilter takes no flow argument, so a null pattern is the null being
  // tested.
  EXPECT_EQ(F<SimJ2534::PassThruStartMsgFilterV0500Fn>("PassThruStartMsgFilter")(can, F::PASS, m.Data(), nullptr, &id),
            kNullParameter);
}

}  // namespace
}  // namespace SimTests
