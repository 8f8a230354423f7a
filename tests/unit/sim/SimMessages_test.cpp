// Message traffic of the simulated device: the ECU's answers on ISO 15765, raw CAN and K-line,
// transmit indications and loopback echoes, the response-pending sequence, read timing and the
// checks of messages written.
#include "SimFixture.h"

namespace SimTests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Adds one helper for tests that need only the ECU's reply to a request.
class SimMessages : public SimFixture {
 protected:
  // Sends a request and returns the first reply that is neither an indication nor an echo.
  Msg Ask(uint32_t channel, const Msg& request) const {
    Send(channel, request);
    const auto replies = ReadReplies(channel, 60);
    // On no reply, the failure is recorded and an empty Msg is returned. The caller's data
    // comparison then fails instead of calling front() on an empty vector.
    EXPECT_FALSE(replies.empty()) << "no reply to " << TestSupport::ToHex(request.Data);
    return replies.empty() ? Msg{} : replies.front();
  }
};
SIM_BOTH_VERSIONS(SimMessages);

TEST_P(SimMessages, Iso15765RequestGetsTxDoneThenTheAnswer) {
  const uint32_t channel = OpenIsoChannel(OpenDevice());
  // TxFlags 0x40 are set so that the indication can be checked to carry them back.
  Send(channel, TxMsg(IsoProtocol(), "00 00 07 E0 3E 00", 0x40));
  std::vector<Msg> got;
  // Two messages within 100 ms: the transmit indication first, then the ECU's answer.
  ASSERT_EQ(Read(channel, got, 2, 100), kOk);
  EXPECT_EQ(got[0].RxStatus, 0x08u) << "TX_INDICATION_SUCCESS";
  // The indication carries only the four CAN id bytes of the request, not its payload.
  EXPECT_EQ(got[0].Data, Hex("00 00 07 E0"));
  EXPECT_EQ(got[0].TxFlags, 0x40u);
  EXPECT_EQ(got[1].Protocol, IsoProtocol());
  EXPECT_EQ(got[1].RxStatus, 0u);
  EXPECT_EQ(got[1].Data, Hex("00 00 07 E8 7E 00"));
  // ExtraDataIndex 6 equals the six data bytes, so the answer has no extra data.
  EXPECT_EQ(got[1].ExtraDataIndex, 6u);
  EXPECT_LE(got[0].Timestamp, got[1].Timestamp);
}

TEST_P(SimMessages, EcuAnswersEachServiceItKnowsAndRefusesTheRest) {
  const uint32_t channel = OpenIsoChannel(OpenDevice());
  // Each pair is a service request and the payload expected after the ids. Requests go to 07 E0
  // and answers come from 07 E8. Refusals take the form 7F, the service, then a code.
  const std::pair<const char*, const char*> cases[] = {
      {"3E 00", "7E 00"},
      {"10 03", "50 03 00 32 01 F4"},
      {"10 07", "7F 10 12"},
      {"10", "7F 10 13"},
      {"22 F1 89", "62 F1 89 31 2E 30 30"},
      {"22 12 34", "7F 22 31"},
      {"19 02 FF", "7F 19 11"},
      {"31 01 12 34", "7F 31 31"},
  };
  for (const auto& [request, reply] : cases) {
    // The c_str() of the temporary string stays valid until the end of this full expression, which
    // covers the TxMsg call.
    const Msg answer = Ask(channel, TxMsg(IsoProtocol(), ("00 00 07 E0 " + std::string(request)).c_str()));
    EXPECT_EQ(answer.Data, Hex("00 00 07 E8 " + std::string(reply))) << request;
  }
  Send(channel, TxMsg(IsoProtocol(), "00 00 07 E0 3E 80"));
  EXPECT_TRUE(ReadReplies(channel, 30).empty()) << "3E 80 suppresses the reply";
  if (!V5()) {  // 05.00 sends to the functional address through a logical channel of its own
    // On 04.04 the functional id 07 DF is sent on the same channel, and the answer still comes
    // from 07 E8.
    Send(channel, TxMsg(IsoProtocol(), "00 00 07 DF 3E 00"));
    EXPECT_EQ(ReadReplies(channel, 30).at(0).Data, Hex("00 00 07 E8 7E 00")) << "functional address";
  }
}

TEST_P(SimMessages, LongAnswerIsAnnouncedByAFirstFrameIndication) {
  const uint32_t channel = OpenIsoChannel(OpenDevice());
  // The answer is 3 service bytes plus 17 characters, 20 bytes in all. That is too long for one
  // frame, so a first-frame indication precedes it.
  Send(channel, TxMsg(IsoProtocol(), "00 00 07 E0 22 F1 90"));
  std::vector<Msg> got;
  ASSERT_EQ(Read(channel, got, 3, 100), kOk);
  EXPECT_EQ(got[0].RxStatus, 0x08u);
  EXPECT_EQ(got[1].RxStatus, 0x02u) << "START_OF_MESSAGE";
  EXPECT_EQ(got[1].Data, Hex("00 00 07 E8"));
  // The third message is the whole reassembled answer, not its frames.
  EXPECT_EQ(got[2].Data, TestSupport::Concat(Hex("00 00 07 E8 62 F1 90"), TestSupport::Ascii("TRVK32SIMJ2534001")));
}

TEST_P(SimMessages, LoopbackEchoesWrittenMessagesWhenSet) {
  const uint32_t channel = OpenIsoChannel(OpenDevice());
  // Parameter 3 is LOOPBACK. Setting it adds an echo between the indication and the answer.
  ASSERT_EQ(SetConfig(channel, 3, 1), kOk);
  Send(channel, TxMsg(IsoProtocol(), "00 00 07 E0 3E 00", 0x40));
  std::vector<Msg> got;
  ASSERT_EQ(Read(channel, got, 3, 100), kOk);
  EXPECT_EQ(got[0].RxStatus, 0x08u);
  EXPECT_EQ(got[1].RxStatus, 0x01u) << "TX_MSG_TYPE";
  EXPECT_EQ(got[1].Data, Hex("00 00 07 E0 3E 00"));
  EXPECT_EQ(got[1].TxFlags, 0x40u);
  EXPECT_EQ(got[2].Data, Hex("00 00 07 E8 7E 00"));
}

TEST_P(SimMessages, ResponsePendingComesFirstAndTheAnswerAfterTheDelay) {
  // The delay is set before the channel opens and applies to every request that the ECU answers
  // with response-pending.
  Sim().SetResponsePendingDelay(150);
  const uint32_t channel = OpenIsoChannel(OpenDevice());
  const auto start = Clock::now();
  Send(channel, TxMsg(IsoProtocol(), "00 00 07 E0 22 F1 99"));
  std::vector<Msg> got;
  // Within 50 ms only the indication and the pending reply 7F 22 78 can arrive, well before the
  // 150 ms delay ends.
  ASSERT_EQ(Read(channel, got, 2, 50), kOk);
  EXPECT_EQ(got[1].Data, Hex("00 00 07 E8 7F 22 78"));
  // got is refilled, so the final answer is at index 0.
  ASSERT_EQ(Read(channel, got, 1, 3000), kOk);
  const auto waited = Clock::now() - start;
  EXPECT_EQ(got[0].Data, Hex("00 00 07 E8 62 F1 99 20 26 01 15"));
  // The answer is due 150 ms after the request, which the test's clock precedes: exact. The
  // upper bound catches a read that waits out its 3000 ms although the answer came.
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 1500ms);

  Send(channel, TxMsg(IsoProtocol(), "00 00 07 E0 31 01 FF 00"));
  // ReadReplies leaves out the indication, so exactly two replies remain: the pending reply and
  // the answer.
  const auto replies = ReadReplies(channel, 400);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].Data, Hex("00 00 07 E8 7F 31 78"));
  EXPECT_EQ(replies[1].Data, Hex("00 00 07 E8 71 01 FF 00 00"));
  // Timestamps are in microseconds, so 150000 is the 150 ms delay set above. The answer is stamped
  // at its scheduled time, not at the time it was read.
  EXPECT_EQ(replies[1].Timestamp - replies[0].Timestamp, 150000u) << "stamped at the scheduled time";
}

TEST_P(SimMessages, RawCanNeedsAPassFilterAndCarriesSingleFrames) {
  const uint32_t channel = ConnectChannel(OpenDevice(), P::CAN, 500000);
  // A raw CAN payload has to carry its own frame header: 02 is a single frame holding two bytes.
  Send(channel, TxMsg(P::CAN, "00 00 07 E0 02 3E 00"));
  std::vector<Msg> got;
  EXPECT_EQ(Read(channel, got, 1, 0), kBufferEmpty) << "no pass filter: nothing is received";
  EXPECT_TRUE(got.empty());

  PassAll(channel, P::CAN);
  Send(channel, TxMsg(P::CAN, "00 00 07 E0 02 3E 00"));
  ASSERT_EQ(Read(channel, got, 1, 100), kOk);
  EXPECT_EQ(got[0].Protocol, P::CAN);
  // The ECU pads its frame with AA to eight data bytes. Four id bytes plus eight give the
  // ExtraDataIndex of 12.
  EXPECT_EQ(got[0].Data, Hex("00 00 07 E8 02 7E 00 AA AA AA AA AA"));
  EXPECT_EQ(got[0].ExtraDataIndex, 12u);
}

TEST_P(SimMessages, RawCanLongAnswerWaitsForFlowControl) {
  const uint32_t channel = ConnectChannel(OpenDevice(), P::CAN, 500000);
  PassAll(channel, P::CAN);
  // A single frame of three bytes (22 F1 90), padded with zeros to eight.
  Send(channel, TxMsg(P::CAN, "00 00 07 E0 03 22 F1 90 00 00 00 00"));
  std::vector<Msg> got;
  ASSERT_EQ(Read(channel, got, 1, 100), kOk);
  // 10 14 opens a first frame of 0x14 = 20 bytes, that is 3 service bytes plus 17 characters. Only
  // six of them fit after the header.
  EXPECT_EQ(got[0].Data, Hex("00 00 07 E8 10 14 62 F1 90 54 52 56"));
  EXPECT_EQ(Read(channel, got, 1, 30), kTimeout) << "the rest waits for the tester's flow control";

  // Flow control 30 00 00 means clear to send, block size 0 (no further flow control) and no
  // separation time.
  Send(channel, TxMsg(P::CAN, "00 00 07 E0 30 00 00 00 00 00 00 00"));
  ASSERT_EQ(Read(channel, got, 2, 200), kOk);
  // Consecutive frames 21 and 22 carry seven bytes each: 6 + 7 + 7 = 20.
  EXPECT_EQ(got[0].Data, Hex("00 00 07 E8 21 4B 33 32 53 49 4D 4A"));
  EXPECT_EQ(got[1].Data, Hex("00 00 07 E8 22 32 35 33 34 30 30 31"));
  EXPECT_EQ(Read(channel, got, 1, 30), kTimeout) << "20 bytes take a first and two consecutive frames";
}

TEST_P(SimMessages, RawCanLongRequestIsReassembled) {
  const uint32_t channel = ConnectChannel(OpenDevice(), P::CAN, 500000);
  PassAll(channel, P::CAN);
  // The first frame declares eight bytes and carries six of them: 31 01 12 34 00 00.
  Send(channel, TxMsg(P::CAN, "00 00 07 E0 10 08 31 01 12 34 00 00"));
  std::vector<Msg> got;
  ASSERT_EQ(Read(channel, got, 1, 100), kOk);
  EXPECT_EQ(got[0].Data, Hex("00 00 07 E8 30 00 00 AA AA AA AA AA")) << "the ECU invites the rest";
  // Consecutive frame 21 supplies the last two declared bytes. The AA bytes after them lie beyond
  // the declared length.
  Send(channel, TxMsg(P::CAN, "00 00 07 E0 21 00 00 AA AA AA AA AA"));
  ASSERT_EQ(Read(channel, got, 1, 100), kOk);
  // The reassembled request gets the same refusal as 31 01 12 34 in the ISO 15765 case table.
  EXPECT_EQ(got[0].Data, Hex("00 00 07 E8 03 7F 31 31 AA AA AA AA"));
}

TEST_P(SimMessages, Can29BitIdsAreAnsweredWithTheirStatusBit) {
  const uint32_t channel = ConnectChannel(OpenDevice(), P::CAN, 500000, SimJ2534::ConnectFlag::CAN_29BIT_ID);
  PassAll(channel, P::CAN);
  uint32_t count = 0;
  EXPECT_EQ(Write(channel, {TxMsg(P::CAN, "18 DA 10 F1 02 3E 00")}, count), kInvalidMsg)
      << "an 11-bit message on a 29-bit channel";
  // TxFlags 0x100 marks the message as 29-bit, matching the channel's connect flag.
  Send(channel, TxMsg(P::CAN, "18 DA 10 F1 02 3E 00", 0x100));
  std::vector<Msg> got;
  ASSERT_EQ(Read(channel, got, 1, 100), kOk);
  EXPECT_EQ(got[0].RxStatus, 0x100u);
  // The answer swaps the last two id bytes, 10 and F1, so it comes from the address the request
  // targeted.
  EXPECT_EQ(got[0].Data, Hex("18 DA F1 10 02 7E 00 AA AA AA AA AA"));
}

TEST_P(SimMessages, KLineAnswersCarryHeaderAndChecksum) {
  const uint32_t device = OpenDevice();
  const uint32_t kwp = ConnectChannel(device, P::ISO14230, 10400);
  // Format byte C2 is functional with length 2, followed by target 33 and source F1.
  Msg answer = Ask(kwp, TxMsg(P::ISO14230, "C2 33 F1 3E 00"));
  // The checksum 01 is the low byte of 82 + F1 + 10 + 7E + 00 = 0x201.
  EXPECT_EQ(answer.Data, Hex("82 F1 10 7E 00 01"));
  EXPECT_EQ(answer.ExtraDataIndex, 5u) << "the checksum is extra data";
  // Format byte 80 carries no length, so a separate length byte 02 follows the header.
  answer = Ask(kwp, TxMsg(P::ISO14230, "80 10 F1 02 1A 90"));
  // The answer has 3 header bytes, 19 payload bytes and a checksum. The header has no length byte
  // because 19 fits into the format byte: 0x80 | 0x13 = 0x93.
  EXPECT_EQ(answer.Data.size(), 3u + 19u + 1u);
  EXPECT_EQ(answer.Data[0], 0x93) << "format byte with the length";

  ASSERT_EQ(F<SimJ2534::PassThruDisconnectFn>("PassThruDisconnect")(kwp), kOk) << "one K-line at a time on 05.00";
  const uint32_t iso9141 = ConnectChannel(device, P::ISO9141, 10400);
  // An ISO 9141 header of 68 6A F1, then the request 01 00 with no checksum.
  answer = Ask(iso9141, TxMsg(P::ISO9141, "68 6A F1 01 00"));
  // The checksum 54 is the low byte of the sum 0x154 of the six bytes before it.
  EXPECT_EQ(answer.Data, Hex("48 6B 10 7F 01 11 54"));
  EXPECT_EQ(answer.ExtraDataIndex, 6u);
}

TEST_P(SimMessages, ReadReturnsWhatArrivedWithTheStandardsStatuses) {
  const uint32_t channel = OpenIsoChannel(OpenDevice());
  std::vector<Msg> got;
  // Nothing has been sent yet, so a zero timeout returns kBufferEmpty at once.
  EXPECT_EQ(Read(channel, got, 1, 0), kBufferEmpty);

  // The library waits out the timeout from its own start, after the test's clock: exact.
  auto start = Clock::now();
  // With a nonzero timeout, the same empty result is reported as kTimeout instead.
  EXPECT_EQ(Read(channel, got, 1, 80), kTimeout);
  EXPECT_GE(Clock::now() - start, 80ms) << "waits out the timeout";
  EXPECT_TRUE(got.empty());

  Send(channel, TxMsg(IsoProtocol(), "00 00 07 E0 3E 00"));
  start = Clock::now();
  // Only the indication and the answer arrive out of the five asked for, so the read times out but
  // still returns both.
  EXPECT_EQ(Read(channel, got, 5, 60), kTimeout);
  EXPECT_EQ(got.size(), 2u) << "the messages that did arrive come with the count";
  EXPECT_GE(Clock::now() - start, 60ms);

  Send(channel, TxMsg(IsoProtocol(), "00 00 07 E0 3E 00"));
  EXPECT_EQ(Read(channel, got, 5, 0), kOk) << "timeout 0 returns what is there";
  EXPECT_EQ(got.size(), 2u);

  // The export is called directly to pass null arguments that the Read helper would not.
  auto read = F<SimJ2534::PassThruReadMsgsFn>("PassThruReadMsgs");
  uint32_t count = 1;
  NativeMsgs native(GetParam(), 1);
  EXPECT_EQ(read(channel, nullptr, &count, 0), kNullParameter);
  EXPECT_EQ(read(channel, native.Data(), nullptr, 0), kNullParameter);
  // channel + 100 was never connected.
  EXPECT_EQ(read(channel + 100, native.Data(), &count, 0), kInvalidChannelId);
}

TEST_P(SimMessages, ReadWakesWhenAMessageArrives) {
  const uint32_t channel = OpenIsoChannel(OpenDevice());
  // A four-byte message stamped when delivered, with no extra data. Its Data pointer is set to the
  // data vector on the next lines.
  SimMessage message{IsoProtocol(), 0, 0, SIM_TIMESTAMP_AT_DELIVERY, SIM_EXTRA_DATA_NONE, 4, nullptr};
  const auto data = Hex("00 00 07 E8");
  message.Data = data.data();
  // The delay counts from the moment the message is queued, which the test's clock precedes:
  // the lower bound is exact. The upper bound catches a read that waits out its 3000 ms.
  const auto start = Clock::now();
  // The message becomes readable 100 ms after it is queued.
  Sim().QueueRx(channel, message, 100);
  std::vector<Msg> got;
  ASSERT_EQ(Read(channel, got, 1, 3000), kOk);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 2000ms) << "the read ends when the message comes, not at its timeout";
}

// Runs only on 05.00, where a read states the size of its buffer.
class SimMessagesV0500 : public SimMessages {};
SIM_ONLY_VERSION(SimMessagesV0500, SimApi::V0500);

TEST_P(SimMessagesV0500, ReadRefusesAMessageLargerThanItsBuffer) {
  const uint32_t channel = ConnectChannel(OpenDevice(), P::CAN, 500000);
  // proto=5 is the number the write logs show for CAN. The script queues eight data bytes.
  Sim().Apply("rx chan=" + std::to_string(channel) + " msg={proto=5 data=00 00 07 E8 01 02 03 04}");
  std::vector<Msg> got;
  // The fifth argument offers 6 bytes of buffer, fewer than the message's 8.
  EXPECT_EQ(Read(channel, got, 1, 0, 6), kBufferTooSmall);
  ASSERT_EQ(Read(channel, got, 1, 0, 1024), kOk) << "the message stayed queued";
  EXPECT_EQ(got.at(0).Data, Hex("00 00 07 E8 01 02 03 04"));
}

TEST_P(SimMessages, WriteChecksEachMessageAndCountsWhatWentOut) {
  const uint32_t device = OpenDevice();
  const uint32_t can = ConnectChannel(device, P::CAN, 500000);
  uint32_t count = 0;
  // An ISO 9141 message on a CAN channel is refused before anything goes out, so count stays 0.
  EXPECT_EQ(Write(can, {TxMsg(P::ISO9141, "00 00 07 E0 02 3E 00")}, count), kMsgProtocolId);
  EXPECT_EQ(count, 0u);
  // 4 id bytes plus 9 data bytes make 13, above the 12 that the raw CAN answers show. The next
  // message has only 3 bytes, too few for the 4 id bytes.
  EXPECT_EQ(Write(can, {TxMsg(P::CAN, "00 00 07 E0 01 02 03 04 05 06 07 08 09")}, count), kInvalidMsg);
  EXPECT_EQ(Write(can, {TxMsg(P::CAN, "00 00 07")}, count), kInvalidMsg);
  // The second message, the single byte 01, is invalid. The first has already gone out.
  EXPECT_EQ(Write(can, {TxMsg(P::CAN, "00 00 07 E0 02 3E 00"), TxMsg(P::CAN, "01")}, count), kInvalidMsg);
  EXPECT_EQ(count, 1u) << "the first message went out";
  EXPECT_EQ(Write(can + 50, {TxMsg(P::CAN, "00 00 07 E0 02 3E 00")}, count), kInvalidChannelId);

  // 05.00 sends through PassThruQueueMsgs, with no timeout argument. 04.04 uses PassThruWriteMsgs.
  auto name = V5() ? "PassThruQueueMsgs" : "PassThruWriteMsgs";
  // at(3) is the fourth send of this test, the two-message one. Its log lists both messages, the
  // result 10 and the num=1 that went out.
  EXPECT_EQ(Sim().LogOf(name).at(3),
            std::string(name) + "(chan=" + std::to_string(can) + ", num=2" + (V5() ? "" : ", timeout=0") +
                ", msgs=[{proto=5 tx=0x0 data=00 00 07 E0 02 3E 00}, {proto=5 tx=0x0 data=01}]) -> 10 num=1");
  if (V5()) {
    EXPECT_EQ(Write(can, {TxMsg(P::ISO15765_LOGICAL, "00 00 07 E0 3E 00")}, count), kMsgProtocolId)
        << "ISO 15765 goes through a logical channel";
    uint32_t logical = 0;
    ASSERT_EQ(LogicalConnect(can, "00 00 07 E0 00", "00 00 07 E8 00", logical), kOk);
    EXPECT_EQ(Write(logical, {TxMsg(P::ISO15765_LOGICAL, "00 00 07 DF 3E 00")}, count), kInvalidMsg)
        << "not an address of the channel";
    // A logical channel takes only ISO 15765 logical messages and refuses raw CAN.
    EXPECT_EQ(Write(logical, {TxMsg(P::CAN, "00 00 07 E0 3E 00")}, count), kMsgProtocolId);
  }
}

TEST_P(SimMessages, NullMessageArraysAreRefused) {
  const uint32_t channel = ConnectChannel(OpenDevice(), P::CAN, 500000);
  uint32_t count = 1;
  // The native message is laid out for the version under test.
  NativeMsgs native(GetParam(), 1);
  if (V5()) {
    auto queue = F<SimJ2534::PassThruQueueMsgsFn>("PassThruQueueMsgs");
    EXPECT_EQ(queue(channel, nullptr, &count), kNullParameter);
    EXPECT_EQ(queue(channel, native.Data(), nullptr), kNullParameter);
    // A message whose data pointer is null is refused like a null array.
    SimJ2534::PassThruMsgV0500 noBuffer{P::CAN, 0, 0, 0, 0, 6, 0, nullptr, 0};
    EXPECT_EQ(queue(channel, &noBuffer, &count), kNullParameter);
  } else {
    auto write = F<SimJ2534::PassThruWriteMsgsFn>("PassThruWriteMsgs");
    // On 04.04 the write takes a timeout as its last argument, here 0.
    EXPECT_EQ(write(channel, nullptr, &count, 0), kNullParameter);
    EXPECT_EQ(write(channel, native.Data(), nullptr, 0), kNullParameter);
  }
}

}  // namespace
}  // namespace SimTests
