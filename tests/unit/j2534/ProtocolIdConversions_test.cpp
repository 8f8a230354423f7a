// Protocol numbers towards the vendor library and back, per API version.
#include <gtest/gtest.h>

#include "j2534/Exception.h"
#include "j2534/ProtocolIdConversions.h"

namespace Velmar::J2534 {
namespace {

ProtocolID P(int32_t v) { return static_cast<ProtocolID>(v); }

TEST(ProtocolIdConversions, Version404) {
  // Under 04.04, IDs 1 to 10 pass through as the same number, need no pin selection, and have no
  // pin configuration.
  for (int32_t v = 1; v <= 10; ++v) {
    const auto c = ProtocolIdConversions::ToNativeV404ForConnect(P(v));
    EXPECT_EQ(c.ProtocolId, static_cast<uint32_t>(v));
    EXPECT_FALSE(c.SelectPins);
    EXPECT_FALSE(ProtocolIdConversions::PinSelectionConfig(P(v)).has_value());
    EXPECT_EQ(ProtocolIdConversions::ToNativeV404(P(v)), static_cast<uint32_t>(v));
  }
  // ISO15765_3_11 connects as 0x8005 with pin selection. Its J1962_PINS value 0x030B holds 3 in
  // the high byte and 11 in the low byte, the same pins {3, 11} the 05.00 connect gives for 261.
  const auto iso = ProtocolIdConversions::ToNativeV404ForConnect(ProtocolID::ISO15765_3_11);
  EXPECT_EQ(iso.ProtocolId, 0x8005u);
  EXPECT_TRUE(iso.SelectPins);
  EXPECT_EQ(ProtocolIdConversions::ToNativeV404(ProtocolID::CAN_3_11), 0x8004u);
  const auto pins = ProtocolIdConversions::PinSelectionConfig(ProtocolID::ISO15765_3_11);
  ASSERT_TRUE(pins.has_value());
  EXPECT_EQ(pins->Parameter, ConfigParameter::J1962_PINS);
  EXPECT_EQ(pins->Value, 0x030B);
  EXPECT_TRUE(ProtocolIdConversions::PinSelectionConfig(ProtocolID::CAN_3_11).has_value());

  // FromNativeV404 performs no validation: numbers with no mapping, such as 0x8005 and 0x200, come
  // back as plain casts, while 6 maps to ISO15765.
  EXPECT_EQ(static_cast<int32_t>(ProtocolIdConversions::FromNativeV404(0x8005)), 0x8005);
  EXPECT_EQ(ProtocolIdConversions::FromNativeV404(6), ProtocolID::ISO15765);
  EXPECT_EQ(static_cast<int32_t>(ProtocolIdConversions::FromNativeV404(0x200)), 0x200);
}

TEST(ProtocolIdConversions, Version500Connect) {
  struct Case {
    int32_t protocol;
    int32_t flags;
    uint32_t number;
    std::vector<uint32_t> pins;
  };
  // Each row gives the protocol, the connect flags, the expected number and the expected pins.
  // Flag bit 0x1000 narrows protocols 3 and 4 to pin 7 alone, while 0x0FFF, lacking that bit,
  // keeps {7, 15}. Protocol 5 ignores the flag. Protocols 5 and 6 both connect as 5, 7 to 10 all
  // connect as 7 with different pin pairs, and 261 and 262 connect as 5 on pins {3, 11}.
  const Case cases[] = {
      {1, 0, 1, {2}},           {2, 0, 2, {2, 10}},       {3, 0, 3, {7, 15}},
      {3, 0x1200, 3, {7}},      {4, 0x1000, 4, {7}},      {4, 0x0FFF, 4, {7, 15}},
      {5, 0, 5, {6, 14}},       {5, 0x1000, 5, {6, 14}},  {6, 0, 5, {6, 14}},
      {7, 0, 7, {7, 6}},        {8, 0, 7, {14, 7}},       {9, 0, 7, {7, 12}},
      {10, 0, 7, {15, 9}},      {261, 0, 5, {3, 11}},     {262, 0x1000, 5, {3, 11}},
  };
  for (const Case& c : cases) {
    const auto r = ProtocolIdConversions::ToNativeV500ForConnect(P(c.protocol), static_cast<ConnectFlags>(c.flags));
    EXPECT_EQ(r.ProtocolId, c.number) << c.protocol;
    EXPECT_EQ(r.Pins, c.pins) << c.protocol;
  }
}

TEST(ProtocolIdConversions, Version500Messages) {
  // For messages, 6 and 262 become 0x200 even though they connect as 5, and 8 to 10 collapse to 7
  // as at connect.
  const std::pair<int32_t, uint32_t> out[] = {{1, 1},  {2, 2}, {3, 3},   {4, 4},     {5, 5},   {6, 0x200}, {7, 7},
                                              {8, 7}, {9, 7}, {10, 7},  {261, 5},   {262, 0x200}};
  for (const auto& [protocol, number] : out) {
    EXPECT_EQ(ProtocolIdConversions::ToNativeV500(P(protocol)), number) << protocol;
  }
  // The way back is many-to-one: 0x200 and 6 both give ISO15765, and 7 gives SCI_A_ENGINE. An
  // unmapped number such as 0x8004 returns as a cast without error.
  EXPECT_EQ(ProtocolIdConversions::FromNativeV500(0x200), ProtocolID::ISO15765);
  EXPECT_EQ(ProtocolIdConversions::FromNativeV500(6), ProtocolID::ISO15765);
  EXPECT_EQ(ProtocolIdConversions::FromNativeV500(5), ProtocolID::CAN);
  EXPECT_EQ(ProtocolIdConversions::FromNativeV500(7), ProtocolID::SCI_A_ENGINE);
  EXPECT_EQ(static_cast<int32_t>(ProtocolIdConversions::FromNativeV500(0x8004)), 0x8004);
}

TEST(ProtocolIdConversions, UnknownIdsFailTowardsTheLibrary) {
  // IDs just outside each valid range, plus negative ones, are rejected by all four conversions
  // towards the library. Each raises an ArgumentException naming the ID in decimal, while
  // PinSelectionConfig returns an empty optional instead of throwing.
  for (int32_t bad : {0, 11, 260, 263, 512, -1, INT32_MIN}) {
    const std::string expected = "Invalid protocol ID: " + std::to_string(bad);
    // Holding the calls in an array checks each conversion's error on its own rather than stopping
    // at the first.
    const std::function<void()> calls[] = {
        [&] { ProtocolIdConversions::ToNativeV404ForConnect(P(bad)); },
        [&] { ProtocolIdConversions::ToNativeV404(P(bad)); },
        [&] { ProtocolIdConversions::ToNativeV500ForConnect(P(bad), ConnectFlags::NONE); },
        [&] { ProtocolIdConversions::ToNativeV500(P(bad)); },
    };
    for (const auto& call : calls) {
      try {
        call();
        ADD_FAILURE() << "no error for " << bad;
      } catch (const ArgumentException& e) {
        EXPECT_EQ(e.Message(), expected);
      }
    }
    EXPECT_FALSE(ProtocolIdConversions::PinSelectionConfig(P(bad)).has_value());
  }
}

}  // namespace
}  // namespace Velmar::J2534
