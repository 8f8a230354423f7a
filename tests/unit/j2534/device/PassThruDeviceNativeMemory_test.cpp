// Native memory of a long session: a thousand rounds of writes, reads, filters, configuration,
// voltage and periodic messages reuse the one receive area and the pooled transmit messages, and
// the memory in use does not grow. The Linux build also runs this program under valgrind (see
// tests/CMakeLists.txt), which fails on any leaked block or invalid access.
#include "MessageTestFixture.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Velmar::J2534::MessageTests {
namespace {

class PassThruDeviceNativeMemory : public MessageTestFixture {
 protected:
  // Bytes the C heap has handed out and not taken back; none where the platform cannot tell.
  static std::optional<size_t> HeapInUse() {
#if defined(__GLIBC__)
    return mallinfo2().uordblks;
#else
    return std::nullopt;
#endif
  }

  // One round of everything a client does in a session; returns what it read.
  std::vector<std::string> Round(uint32_t channel, uint32_t can, uint32_t second) {
    const ChannelTarget target(static_cast<int32_t>(channel));
    WriteMessageOptions write;
    write.Timeout = 100;
    write.Flags = static_cast<ClearBufferFlags>(3);
    EXPECT_TRUE(Device().WriteMessage(target, Tx(ProtocolID::ISO15765, "00 00 07 E0 3E 00", 4), write));
    ReadMessagesOptions read;
    read.Timeout = 500;
    read.MaxMessages = 1;
    std::vector<std::string> got = Payloads(Device().ReadMessages(ProtocolID::ISO15765, target, read));

    const auto config = Device().ReadConfiguration(can, std::vector{ConfigParameter::DATA_RATE, ConfigParameter::LOOPBACK});
    EXPECT_EQ(config.at(0).Value, 500000);
    Device().SetConfiguration(can, std::vector{PassThruConfig(ConfigParameter::LOOPBACK, 0)});
    EXPECT_GT(Device().ReadBatteryVoltage(), 12.0);

    const uint32_t filter = V5() ? Device().StartMessageFilter(can, 1, Tx(ProtocolID::CAN, "FF FF FF FF"),
                                                                Tx(ProtocolID::CAN, "00 00 07 E9"), {})
                                 : Device().StartMessageFilter(channel, 3, Tx(ProtocolID::ISO15765, "FF FF FF FF"),
                                                               Tx(ProtocolID::ISO15765, "00 00 07 E9"),
                                                               Tx(ProtocolID::ISO15765, "00 00 07 E1"));
    Device().StopMessageFilter(V5() ? can : channel, filter);
    const uint32_t periodic =
        Device().StartPeriodicMessage(channel, Tx(ProtocolID::ISO15765, "00 00 07 E0 3E 00", 4), 65535);
    Device().StopPeriodicMessage(channel, periodic);

    if (V5()) {
      // A read over two logical channels through PassThruSelect.
      Device().WriteMessage(target, Tx(ProtocolID::ISO15765, "00 00 07 E0 22 F1 89", 4), write);
      // Two messages, as the per-channel read asks for: it then need not wait out its slice.
      Sim().Apply("rx chan=" + std::to_string(second) + " msg=" + IsoMsg("00 00 07 E1", "rx=0x8") +
                  " msg=" + IsoMsg("00 00 07 E9 7E 00"));
      const ChannelTarget both(static_cast<int32_t>(can), {static_cast<int32_t>(channel), static_cast<int32_t>(second)});
      const auto selected = Payloads(Device().ReadMessages(ProtocolID::ISO15765, both, read));
      got.insert(got.end(), selected.begin(), selected.end());
    }
    Sim().ClearLog();
    return got;
  }
};
DEVICE_BOTH_VERSIONS(PassThruDeviceNativeMemory);

TEST_P(PassThruDeviceNativeMemory, LongSessionReusesItsNativeMemory) {
  Open();
  uint32_t channel;
  uint32_t can;
  uint32_t second = 0;
  if (V5()) {
    can = Connect(ProtocolID::CAN, 500000);
    channel = LogicalChannel(can, "00 00 07 E0 00", "00 00 07 E8 00");
    second = LogicalChannel(can, "00 00 07 E1 00", "00 00 07 E9 00");
  } else {
    channel = OpenIsoChannel();
    can = Connect(ProtocolID::CAN, 500000);
  }
  const std::vector<std::string> expected =
      V5() ? std::vector<std::string>{"00 00 07 E8 7E 00", "00 00 07 E8 62 F1 89 31 2E 30 30", "00 00 07 E9 7E 00"}
           : std::vector<std::string>{"00 00 07 E8 7E 00"};

  // The simulated library keeps each periodic message's next transmission scheduled until it is
  // due (a minute away), so its own memory would grow here; the device's side is the same when
  // the library only answers.
  Sim().Apply("force PassThruStartPeriodicMsg id=7 times=0\nforce PassThruStopPeriodicMsg times=0");

  // Warm up: the pool holds as many messages as one operation rents at once.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Round(channel, can, second), expected) << "round " << i;
  const Platform::NativeAddress area = Device().ReceiveBuffer().Pointer();
  const size_t pooled = Device().TxMessagePool().IdleCount();
  const std::optional<size_t> heapBefore = HeapInUse();
  EXPECT_NE(area, 0u);
  EXPECT_EQ(pooled, V5() ? 2u : 3u);

  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(Round(channel, can, second), expected) << "round " << i;
    ASSERT_EQ(Device().ReceiveBuffer().Pointer(), area) << "round " << i;
    ASSERT_EQ(Device().TxMessagePool().IdleCount(), pooled) << "round " << i;
  }
  ASSERT_TRUE(Device().PeriodicMessageList().has_value());
  EXPECT_TRUE(Device().PeriodicMessageList()->Items.empty());
  if (heapBefore) {
    RecordProperty("HeapGrowthBytes", std::to_string(static_cast<int64_t>(*HeapInUse()) - static_cast<int64_t>(*heapBefore)));
    // A transmit message of 04.04 alone is 4152 bytes; one lost per round would show here a
    // thousand times over. Containers may keep a little more room than before.
    EXPECT_LT(*HeapInUse(), *heapBefore + 4096) << "heap in use grew from " << *heapBefore;
  }
}

}  // namespace
}  // namespace Velmar::J2534::MessageTests
