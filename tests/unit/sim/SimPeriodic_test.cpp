// Periodic messages of the simulated device: they repeat at their interval, the ECU answers
// each repetition, and they stop by id, by CLEAR_PERIODIC_MSGS and with their channel.
#include "SimFixture.h"

namespace SimTests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SimPeriodic : public SimFixture {
 protected:
  int32_t Start(uint32_t channel, const Msg& message, uint32_t interval, uint32_t& id) const {
    NativeMsgs native(GetParam(), 1);
    native.Set(0, message);
    return F<SimJ2534::PassThruStartPeriodicMsgFn>("PassThruStartPeriodicMsg")(channel, native.Data(), &id, interval);
  }
  int32_t Stop(uint32_t channel, uint32_t id) const {
    return F<SimJ2534::PassThruStopPeriodicMsgFn>("PassThruStopPeriodicMsg")(channel, id);
  }
};
SIM_BOTH_VERSIONS(SimPeriodic);

TEST_P(SimPeriodic, RepeatsAtItsIntervalAndTheEcuAnswersEachTime) {
  const uint32_t channel = OpenIsoChannel(OpenDevice());
  uint32_t id = 0;
  const auto start = Clock::now();
  ASSERT_EQ(Start(channel, TxMsg(IsoProtocol(), "00 00 07 E0 3E 00"), 20, id), kOk);
  EXPECT_EQ(id, 1u);
  const std::vector<Msg> replies = ReadReplies(channel, 250);
  const auto window = Clock::now() - start;
  // Repetitions are carried out at their due times by the reads, which go on for 250 ms: about
  // 13. None can be due before the start or after the last read, so there are at most as many
  // as 20 ms intervals fit into the window the test's clock measured around them, and one more.
  ASSERT_GE(replies.size(), 6u) << "about 13 repetitions in 250 ms";
  EXPECT_LE(replies.size(), static_cast<size_t>(window / 20ms) + 1);
  for (size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i].Data, Hex("00 00 07 E8 7E 00")) << i;
    if (i > 0) {
      EXPECT_EQ(replies[i].Timestamp - replies[i - 1].Timestamp, 20000u) << "stamped at the interval";
    }
  }

  ASSERT_EQ(Stop(channel, id), kOk);
  Drain(channel);
  EXPECT_TRUE(ReadReplies(channel, 80).empty()) << "no repetition after the stop";
  EXPECT_EQ(Stop(channel, id), kInvalidMsgId);
}

TEST_P(SimPeriodic, ClearPeriodicMessagesStopsThemAll) {
  const uint32_t channel = OpenIsoChannel(OpenDevice());
  uint32_t a = 0, b = 0;
  ASSERT_EQ(Start(channel, TxMsg(IsoProtocol(), "00 00 07 E0 3E 00"), 15, a), kOk);
  ASSERT_EQ(Start(channel, TxMsg(IsoProtocol(), "00 00 07 E0 3E 00"), 25, b), kOk);
  EXPECT_EQ(b, a + 1);
  EXPECT_FALSE(ReadReplies(channel, 60).empty());
  ASSERT_EQ(Ioctl(channel, I::CLEAR_PERIODIC_MSGS, nullptr, nullptr), kOk);
  Drain(channel);
  EXPECT_TRUE(ReadReplies(channel, 60).empty());
  EXPECT_EQ(Stop(channel, a), kInvalidMsgId);
}

TEST_P(SimPeriodic, StartChecksIntervalMessageAndLimit) {
  const uint32_t channel = OpenIsoChannel(OpenDevice());
  const Msg present = TxMsg(IsoProtocol(), "00 00 07 E0 3E 80");
  uint32_t id = 0;
  EXPECT_EQ(Start(channel, present, 4, id), kTimeIntervalNotSupported);
  EXPECT_EQ(Start(channel, present, 65536, id), kTimeIntervalNotSupported);
  EXPECT_EQ(Start(channel, TxMsg(IsoProtocol(), "00 00 07 E0 01 02 03 04 05 06 07 08"), 100, id), kInvalidMsg)
      << "a periodic ISO 15765 message fits one frame";
  EXPECT_EQ(Start(channel, TxMsg(P::ISO9141, "01"), 100, id), kMsgProtocolId);
  EXPECT_EQ(Start(channel + 30, present, 100, id), kInvalidChannelId);
  EXPECT_EQ(F<SimJ2534::PassThruStartPeriodicMsgFn>("PassThruStartPeriodicMsg")(channel, nullptr, &id, 100), kNullParameter);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Start(channel, present, 65535, id), kOk);
  EXPECT_EQ(Start(channel, present, 5, id), kExceededLimit);
  EXPECT_EQ(Sim().LogOf("PassThruStartPeriodicMsg").back(),
            "PassThruStartPeriodicMsg(chan=" + std::to_string(channel) + ", msg={proto=" + std::to_string(IsoProtocol()) +
                " tx=0x0 data=00 00 07 E0 3E 80}, interval=5) -> 12");
}

TEST_P(SimPeriodic, EndsWithItsChannel) {
  const uint32_t device = OpenDevice();
  const uint32_t channel = ConnectChannel(device, P::ISO14230, 10400);
  uint32_t id = 0;
  ASSERT_EQ(Start(channel, TxMsg(P::ISO14230, "C1 33 F1 3E"), 10, id), kOk);
  EXPECT_FALSE(ReadReplies(channel, 40).empty());
  ASSERT_EQ(F<SimJ2534::PassThruDisconnectFn>("PassThruDisconnect")(channel), kOk);
  const uint32_t again = ConnectChannel(device, P::ISO14230, 10400);
  EXPECT_TRUE(ReadReplies(again, 50).empty()) << "the old periodic message does not reach the new channel";
}

}  // namespace
}  // namespace SimTests
