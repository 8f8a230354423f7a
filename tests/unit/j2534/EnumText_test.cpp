// Text forms of the J2534 enumerations: plain values, flag sets, and values without a member.
#include <gtest/gtest.h>

#include "j2534/ClearBufferFlags.h"
#include "j2534/ConfigParameter.h"
#include "j2534/ConnectFlags.h"
#include "j2534/J2534ErrorCode.h"
#include "j2534/J2534Version.h"
#include "j2534/ProtocolID.h"
#include "j2534/RxStatus.h"
#include "j2534/TxFlags.h"

namespace Velmar::J2534 {
namespace {

template <typename E>
std::string Text(int32_t value) {
  return ToString(static_cast<E>(value));
}

struct TextCase {
  std::string (*text)(int32_t);
  int32_t value;
  const char* expected;
};

TEST(EnumText, PlainAndFlagSetForms) {
  const TextCase cases[] = {
      {Text<TxFlags>, 0, "NONE"},
      {Text<TxFlags>, 0x40, "ISO15765_FRAME_PAD"},
      {Text<TxFlags>, 0x140, "ISO15765_FRAME_PAD, CAN_29BIT_ID"},
      {Text<TxFlags>, 0xC00000, "SCI_MODE, SCI_TX_VOLTAGE"},
      {Text<ConnectFlags>, 0x1100, "CAN_29BIT_ID, K_LINE_ONLY"},
      {Text<ConnectFlags>, 0, "NONE"},
      {Text<RxStatus>, 0x0B, "TX_MSG_TYPE, START_OF_MESSAGE, TX_INDICATION_SUCCESS"},
      {Text<RxStatus>, 0x401, "1025"},
      {Text<RxStatus>, -1, "-1"},
      {Text<RxStatus>, 0x200, "TX_FAILED"},
      {Text<ClearBufferFlags>, 0, "None"},
      {Text<ClearBufferFlags>, 3, "ClearRx, ClearTx"},
      {Text<ClearBufferFlags>, 4, "4"},
      {Text<ProtocolID>, 261, "CAN_3_11"},
      {Text<ProtocolID>, 262, "ISO15765_3_11"},
      {Text<ProtocolID>, 6, "ISO15765"},
      {Text<ProtocolID>, 11, "11"},
      {Text<ProtocolID>, 0, "0"},
      {Text<ProtocolID>, -5, "-5"},
      {Text<ConfigParameter>, 2, "2"},
      {Text<ConfigParameter>, 36, "T3_MAX"},
      {Text<ConfigParameter>, 28, "T4_MAX"},
      {Text<ConfigParameter>, 0x8001, "J1962_PINS"},
      {Text<ConfigParameter>, 49, "ECHO_PHYSICAL_CHANNEL_TX"},
      {Text<J2534Version>, 0, "v404"},
      {Text<J2534Version>, 1, "v500"},
      {Text<J2534Version>, 2, "2"},
      {Text<J2534ErrorCode>, 0, "STATUS_NOERROR"},
      {Text<J2534ErrorCode>, 39, "ERR_INVALID_CHANNEL_DESCRIPTOR"},
      {Text<J2534ErrorCode>, 40, "40"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(c.text(c.value), c.expected) << "value " << c.value;
  }
}

TEST(EnumText, MemberTablesHoldTheStandardValues) {
  EXPECT_EQ(std::size(kConfigParameterMembers), 49u);
  EXPECT_EQ(std::size(kJ2534ErrorCodeMembers), 40u);
  EXPECT_EQ(std::size(kProtocolIDMembers), 12u);
  EXPECT_EQ(std::size(kRxStatusMembers), 11u);
  EXPECT_EQ(std::size(kTxFlagsMembers), 7u);
  EXPECT_EQ(std::size(kConnectFlagsMembers), 5u);
  for (size_t i = 0; i < std::size(kJ2534ErrorCodeMembers); ++i) {
    EXPECT_EQ(kJ2534ErrorCodeMembers[i].Value, static_cast<int32_t>(i));
  }
  EXPECT_EQ(static_cast<int32_t>(ConfigParameter::T3_MAX), 36);
  EXPECT_EQ(static_cast<int32_t>(J2534ErrorCode::ERR_INVALID_CHANNEL_DESCRIPTOR), 39);
  EXPECT_EQ(static_cast<int32_t>(J2534ErrorCode::ERR_DEVICE_NOT_OPEN), 27);
}

TEST(EnumText, FlagSetWithoutZeroMemberShowsTheNumber) {
  const EnumMember members[] = {{1, "A"}, {2, "B"}};
  EXPECT_EQ(FlagSetText(0, members), "0");
  EXPECT_EQ(FlagSetText(3, members), "A, B");
}

}  // namespace
}  // namespace Velmar::J2534
