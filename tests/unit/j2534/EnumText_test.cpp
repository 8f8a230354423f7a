// Text forms of the J2534 enumerations: plain values, flag sets, and values without a member.
#include <gtest/gtest.h>

#include <initializer_list>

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

// Turns a raw int into E and calls E's ToString overload. Every enumeration then shares one
// function-pointer signature, so a single table can mix them.
template <typename E>
std::string Text(int32_t value) {
  return ToString(static_cast<E>(value));
}

// One table row: the converter that picks the enumeration, the raw value, and the exact text
// expected.
struct TextCase {
  std::string (*text)(int32_t);
  int32_t value;
  const char* expected;
};

// A flag set joins its member names with ", " in ascending bit order: 0x140 gives
// ISO15765_FRAME_PAD (0x40) before CAN_29BIT_ID (0x100), 0x1100 gives CAN_29BIT_ID before
// K_LINE_ONLY, and 0x0B gives bits 0x1, 0x2 and 0x8 in that order. Zero prints the zero member's
// name (NONE, or None for ClearBufferFlags).
TEST(EnumText, PlainAndFlagSetForms) {
  // A value with any bit that has no member prints whole as a decimal number, with no partial
  // names. For example, 0x401 carries 0x400, which RxStatus lacks, so it prints "1025"; -1 and
  // ClearBufferFlags 4 print likewise. A plain enumeration prints a member's name when the value
  // matches one and the decimal number otherwise: ProtocolID 0, 11 and -5, ConfigParameter 2,
  // J2534Version 2, and error code 40. The name is found by value, so ConfigParameter 36 is T3_MAX
  // while 28 is T4_MAX.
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
  // Each failure is tagged with the raw value, since the expected text alone does not show which
  // converter the row used.
  for (const TextCase& c : cases) {
    EXPECT_EQ(c.text(c.value), c.expected) << "value " << c.value;
  }
}

// One member with the number and name it must have. The number is given separately, so a
// renumbered member is caught even while its name still prints.
template <typename E>
struct Named {
  E Member;
  int32_t Value;
  const char* Name;
};

// Each member has its standard value and is written with its standard name: messages and log
// lines carry these names, and clients compare them.
template <typename E>
void ExpectNames(std::initializer_list<Named<E>> members) {
  // Each member is checked both ways, its underlying value as int32_t and its text. Each failure
  // message carries the other half to identify the row.
  for (const Named<E>& m : members) {
    EXPECT_EQ(static_cast<int32_t>(m.Member), m.Value) << m.Name;
    EXPECT_EQ(ToString(m.Member), m.Name) << m.Value;
  }
}

// These lists fix the numeric values that cross the J2534 boundary, so changing any enumerator's
// value or name makes this test fail.
TEST(EnumText, EveryMemberHasItsStandardValueAndName) {
  // 1 through 10 are dense and then jump to 261 and 262, so 0, 11 and -5 fall in gaps and print as
  // numbers.
  ExpectNames<ProtocolID>({
      {ProtocolID::J1850VPW, 1, "J1850VPW"},
      {ProtocolID::J1850PWM, 2, "J1850PWM"},
      {ProtocolID::ISO9141, 3, "ISO9141"},
      {ProtocolID::ISO14230, 4, "ISO14230"},
      {ProtocolID::CAN, 5, "CAN"},
      {ProtocolID::ISO15765, 6, "ISO15765"},
      {ProtocolID::SCI_A_ENGINE, 7, "SCI_A_ENGINE"},
      {ProtocolID::SCI_A_TRANS, 8, "SCI_A_TRANS"},
      {ProtocolID::SCI_B_ENGINE, 9, "SCI_B_ENGINE"},
      {ProtocolID::SCI_B_TRANS, 10, "SCI_B_TRANS"},
      {ProtocolID::CAN_3_11, 261, "CAN_3_11"},
      {ProtocolID::ISO15765_3_11, 262, "ISO15765_3_11"},
  });
  // The members are single bits 0x100, 0x200, 0x800 and 0x1000, listed here from high to low,
  // though the text form orders them from low to high.
  ExpectNames<ConnectFlags>({
      {ConnectFlags::NONE, 0, "NONE"},
      {ConnectFlags::K_LINE_ONLY, 0x1000, "K_LINE_ONLY"},
      {ConnectFlags::CAN_ID_BOTH, 0x800, "CAN_ID_BOTH"},
      {ConnectFlags::CHECKSUM_DISABLED, 0x200, "CHECKSUM_DISABLED"},
      {ConnectFlags::CAN_29BIT_ID, 0x100, "CAN_29BIT_ID"},
  });
  // The bits are 0x40 through 0x200 plus 0x400000 and 0x800000; no member covers 0x400 through
  // 0x200000.
  ExpectNames<TxFlags>({
      {TxFlags::NONE, 0, "NONE"},
      {TxFlags::SCI_TX_VOLTAGE, 0x800000, "SCI_TX_VOLTAGE"},
      {TxFlags::SCI_MODE, 0x400000, "SCI_MODE"},
      {TxFlags::WAIT_P3_MIN_ONLY, 0x200, "WAIT_P3_MIN_ONLY"},
      {TxFlags::CAN_29BIT_ID, 0x100, "CAN_29BIT_ID"},
      {TxFlags::ISO15765_ADDR_TYPE, 0x80, "ISO15765_ADDR_TYPE"},
      {TxFlags::ISO15765_FRAME_PAD, 0x40, "ISO15765_FRAME_PAD"},
  });
  // Each single bit from 0x1 to 0x200 is a member, so 0x401 fails to name only because of 0x400.
  ExpectNames<RxStatus>({
      {RxStatus::NONE, 0, "NONE"},
      {RxStatus::TX_MSG_TYPE, 0x1, "TX_MSG_TYPE"},
      {RxStatus::START_OF_MESSAGE, 0x2, "START_OF_MESSAGE"},
      {RxStatus::RX_BREAK, 0x4, "RX_BREAK"},
      {RxStatus::TX_INDICATION_SUCCESS, 0x8, "TX_INDICATION_SUCCESS"},
      {RxStatus::ISO15765_PADDING_ERROR, 0x10, "ISO15765_PADDING_ERROR"},
      {RxStatus::ERROR_INDICATION, 0x20, "ERROR_INDICATION"},
      {RxStatus::BUFFER_OVERFLOW, 0x40, "BUFFER_OVERFLOW"},
      {RxStatus::ISO15765_ADDR_TYPE, 0x80, "ISO15765_ADDR_TYPE"},
      {RxStatus::CAN_29BIT_ID, 0x100, "CAN_29BIT_ID"},
      {RxStatus::TX_FAILED, 0x200, "TX_FAILED"},
  });
  // These names are mixed case, unlike the other enumerations, and 4 is the first bit without a
  // member.
  ExpectNames<ClearBufferFlags>({
      {ClearBufferFlags::None, 0, "None"},
      {ClearBufferFlags::ClearRx, 1, "ClearRx"},
      {ClearBufferFlags::ClearTx, 2, "ClearTx"},
  });
  // Only 0 and 1 have names, so 2 prints as a number.
  ExpectNames<J2534Version>({
      {J2534Version::v404, 0, "v404"},
      {J2534Version::v500, 1, "v500"},
  });
  // The values run from 1 to 49 with 2 absent, T3_MAX sits at 36 out of its name order, and
  // J1962_PINS stands apart at 0x8001.
  ExpectNames<ConfigParameter>({
      {ConfigParameter::DATA_RATE, 1, "DATA_RATE"},
      {ConfigParameter::LOOPBACK, 3, "LOOPBACK"},
      {ConfigParameter::NODE_ADDRESS, 4, "NODE_ADDRESS"},
      {ConfigParameter::NETWORK_LINE, 5, "NETWORK_LINE"},
      {ConfigParameter::P1_MIN, 6, "P1_MIN"},
      {ConfigParameter::P1_MAX, 7, "P1_MAX"},
      {ConfigParameter::P2_MIN, 8, "P2_MIN"},
      {ConfigParameter::P2_MAX, 9, "P2_MAX"},
      {ConfigParameter::P3_MIN, 10, "P3_MIN"},
      {ConfigParameter::P3_MAX, 11, "P3_MAX"},
      {ConfigParameter::P4_MIN, 12, "P4_MIN"},
      {ConfigParameter::P4_MAX, 13, "P4_MAX"},
      {ConfigParameter::W1_MAX, 14, "W1_MAX"},
      {ConfigParameter::W2_MAX, 15, "W2_MAX"},
      {ConfigParameter::W3_MAX, 16, "W3_MAX"},
      {ConfigParameter::W4_MIN, 17, "W4_MIN"},
      {ConfigParameter::W5_MIN, 18, "W5_MIN"},
      {ConfigParameter::TIDLE, 19, "TIDLE"},
      {ConfigParameter::TINIL, 20, "TINIL"},
      {ConfigParameter::TWUP, 21, "TWUP"},
      {ConfigParameter::PARITY, 22, "PARITY"},
      {ConfigParameter::BIT_SAMPLE_POINT, 23, "BIT_SAMPLE_POINT"},
      {ConfigParameter::SYNC_JUMP_WIDTH, 24, "SYNC_JUMP_WIDTH"},
      {ConfigParameter::W0_MIN, 25, "W0_MIN"},
      {ConfigParameter::T1_MAX, 26, "T1_MAX"},
      {ConfigParameter::T2_MAX, 27, "T2_MAX"},
      {ConfigParameter::T3_MAX, 36, "T3_MAX"},
      {ConfigParameter::T4_MAX, 28, "T4_MAX"},
      {ConfigParameter::T5_MAX, 29, "T5_MAX"},
      {ConfigParameter::ISO15765_BS, 30, "ISO15765_BS"},
      {ConfigParameter::ISO15765_STMIN, 31, "ISO15765_STMIN"},
      {ConfigParameter::DATA_BITS, 32, "DATA_BITS"},
      {ConfigParameter::FIVE_BAUD_MOD, 33, "FIVE_BAUD_MOD"},
      {ConfigParameter::BS_TX, 34, "BS_TX"},
      {ConfigParameter::STMIN_TX, 35, "STMIN_TX"},
      {ConfigParameter::ISO15765_WFT_MAX, 37, "ISO15765_WFT_MAX"},
      {ConfigParameter::W1_MIN, 38, "W1_MIN"},
      {ConfigParameter::W2_MIN, 39, "W2_MIN"},
      {ConfigParameter::W3_MIN, 40, "W3_MIN"},
      {ConfigParameter::W4_MAX, 41, "W4_MAX"},
      {ConfigParameter::N_BR_MIN, 42, "N_BR_MIN"},
      {ConfigParameter::ISO15765_PAD_VALUE, 43, "ISO15765_PAD_VALUE"},
      {ConfigParameter::N_AS_MAX, 44, "N_AS_MAX"},
      {ConfigParameter::N_AR_MAX, 45, "N_AR_MAX"},
      {ConfigParameter::N_BS_MAX, 46, "N_BS_MAX"},
      {ConfigParameter::N_CR_MAX, 47, "N_CR_MAX"},
      {ConfigParameter::N_CS_MIN, 48, "N_CS_MIN"},
      {ConfigParameter::ECHO_PHYSICAL_CHANNEL_TX, 49, "ECHO_PHYSICAL_CHANNEL_TX"},
      {ConfigParameter::J1962_PINS, 0x8001, "J1962_PINS"},
  });
  // Every value from 0 to 39 has a name with none skipped, so 40 is the first value that prints as
  // a number.
  ExpectNames<J2534ErrorCode>({
      {J2534ErrorCode::STATUS_NOERROR, 0, "STATUS_NOERROR"},
      {J2534ErrorCode::ERR_NOT_SUPPORTED, 1, "ERR_NOT_SUPPORTED"},
      {J2534ErrorCode::ERR_INVALID_CHANNEL_ID, 2, "ERR_INVALID_CHANNEL_ID"},
      {J2534ErrorCode::ERR_PROTOCOL_ID_NOT_SUPPORTED, 3, "ERR_PROTOCOL_ID_NOT_SUPPORTED"},
      {J2534ErrorCode::ERR_NULL_PARAMETER, 4, "ERR_NULL_PARAMETER"},
      {J2534ErrorCode::ERR_IOCTL_VALUE_NOT_SUPPORTED, 5, "ERR_IOCTL_VALUE_NOT_SUPPORTED"},
      {J2534ErrorCode::ERR_FLAG_NOT_SUPPORTED, 6, "ERR_FLAG_NOT_SUPPORTED"},
      {J2534ErrorCode::ERR_FAILED, 7, "ERR_FAILED"},
      {J2534ErrorCode::ERR_DEVICE_NOT_CONNECTED, 8, "ERR_DEVICE_NOT_CONNECTED"},
      {J2534ErrorCode::ERR_TIMEOUT, 9, "ERR_TIMEOUT"},
      {J2534ErrorCode::ERR_INVALID_MSG, 10, "ERR_INVALID_MSG"},
      {J2534ErrorCode::ERR_TIME_INTERVAL_NOT_SUPPORTED, 11, "ERR_TIME_INTERVAL_NOT_SUPPORTED"},
      {J2534ErrorCode::ERR_EXCEEDED_LIMIT, 12, "ERR_EXCEEDED_LIMIT"},
      {J2534ErrorCode::ERR_INVALID_MSG_ID, 13, "ERR_INVALID_MSG_ID"},
      {J2534ErrorCode::ERR_DEVICE_IN_USE, 14, "ERR_DEVICE_IN_USE"},
      {J2534ErrorCode::ERR_IOCTL_ID_NOT_SUPPORTED, 15, "ERR_IOCTL_ID_NOT_SUPPORTED"},
      {J2534ErrorCode::ERR_BUFFER_EMPTY, 16, "ERR_BUFFER_EMPTY"},
      {J2534ErrorCode::ERR_BUFFER_FULL, 17, "ERR_BUFFER_FULL"},
      {J2534ErrorCode::ERR_BUFFER_OVERFLOW, 18, "ERR_BUFFER_OVERFLOW"},
      {J2534ErrorCode::ERR_PIN_NOT_SUPPORTED, 19, "ERR_PIN_NOT_SUPPORTED"},
      {J2534ErrorCode::ERR_RESOURCE_CONFLICT, 20, "ERR_RESOURCE_CONFLICT"},
      {J2534ErrorCode::ERR_MSG_PROTOCOL_ID, 21, "ERR_MSG_PROTOCOL_ID"},
      {J2534ErrorCode::ERR_INVALID_FILTER_ID, 22, "ERR_INVALID_FILTER_ID"},
      {J2534ErrorCode::ERR_MSG_NOT_ALLOWED, 23, "ERR_MSG_NOT_ALLOWED"},
      {J2534ErrorCode::ERR_NOT_UNIQUE, 24, "ERR_NOT_UNIQUE"},
      {J2534ErrorCode::ERR_BAUDRATE_NOT_SUPPORTED, 25, "ERR_BAUDRATE_NOT_SUPPORTED"},
      {J2534ErrorCode::ERR_INVALID_DEVICE_ID, 26, "ERR_INVALID_DEVICE_ID"},
      {J2534ErrorCode::ERR_DEVICE_NOT_OPEN, 27, "ERR_DEVICE_NOT_OPEN"},
      {J2534ErrorCode::ERR_NULL_REQUIRED, 28, "ERR_NULL_REQUIRED"},
      {J2534ErrorCode::ERR_FILTER_TYPE_NOT_SUPPORTED, 29, "ERR_FILTER_TYPE_NOT_SUPPORTED"},
      {J2534ErrorCode::ERR_IOCTL_PARAM_ID_NOT_SUPPORTED, 30, "ERR_IOCTL_PARAM_ID_NOT_SUPPORTED"},
      {J2534ErrorCode::ERR_VOLTAGE_IN_USE, 31, "ERR_VOLTAGE_IN_USE"},
      {J2534ErrorCode::ERR_PIN_IN_USE, 32, "ERR_PIN_IN_USE"},
      {J2534ErrorCode::ERR_INIT_FAILED, 33, "ERR_INIT_FAILED"},
      {J2534ErrorCode::ERR_OPEN_FAILED, 34, "ERR_OPEN_FAILED"},
      {J2534ErrorCode::ERR_BUFFER_TOO_SMALL, 35, "ERR_BUFFER_TOO_SMALL"},
      {J2534ErrorCode::ERR_LOG_CHAN_NOT_ALLOWED, 36, "ERR_LOG_CHAN_NOT_ALLOWED"},
      {J2534ErrorCode::ERR_SELECT_TYPE_NOT_SUPPORTED, 37, "ERR_SELECT_TYPE_NOT_SUPPORTED"},
      {J2534ErrorCode::ERR_CONCURRENT_API_CALL, 38, "ERR_CONCURRENT_API_CALL"},
      {J2534ErrorCode::ERR_INVALID_CHANNEL_DESCRIPTOR, 39, "ERR_INVALID_CHANNEL_DESCRIPTOR"},
  });
}

// FlagSetText takes {value, name} pairs. When no pair has value 0, a zero has no name and comes
// out as "0".
TEST(EnumText, FlagSetWithoutZeroMemberShowsTheNumber) {
  const EnumMember members[] = {{1, "A"}, {2, "B"}};
  EXPECT_EQ(FlagSetText(0, members), "0");
  // 3 is 1 | 2, so both names are joined in ascending bit order.
  EXPECT_EQ(FlagSetText(3, members), "A, B");
}

}  // namespace
}  // namespace Velmar::J2534
