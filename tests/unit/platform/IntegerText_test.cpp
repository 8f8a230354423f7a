// The locale-independent integer text rule: white space, sign, digits, and the 32-bit range.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "platform/IntegerText.h"

namespace Velmar::Platform {
namespace {

using Result = IntegerText::Result;

// Each case must give Ok and store its value: white space around the number, one sign and any
// count of leading zeros are accepted, so "+0002147483647" still gives INT32_MAX.
TEST(IntegerText, ReadsSignedDecimalsWithSurroundingWhiteSpace) {
  const std::pair<std::string_view, int32_t> cases[] = {
      {"0", 0},
      {"+0", 0},
      {"-0", 0},
      {" 1 ", 1},
      {"\t\n\v\f\r-42\r\n", -42},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"+0002147483647", INT32_MAX},
      {"000000000000000000000000007", 7},
  };
  for (const auto& [text, expected] : cases) {
    // Seeded with a value that no case expects, so a parse that reports Ok without writing fails
    // the value check.
    int32_t value = 12345;
    EXPECT_EQ(IntegerText::ParseInt32(text, value), Result::Ok) << text;
    EXPECT_EQ(value, expected) << text;
  }
}

// Every refusal, NotAnInteger or OutOfRange alike, must leave the caller's variable as it was.
TEST(IntegerText, RefusesEverythingElseAndLeavesTheValue) {
  // A bad shape outranks overflow: "99999999999999999999x" is NotAnInteger, while an overflowing
  // run of digits with nothing after it is OutOfRange.
  const std::pair<std::string_view, Result> cases[] = {
      {"", Result::NotAnInteger},
      {" \t ", Result::NotAnInteger},
      {"+", Result::NotAnInteger},
      {"- 1", Result::NotAnInteger},
      {"+-1", Result::NotAnInteger},
      {"1.0", Result::NotAnInteger},
      {"0x1", Result::NotAnInteger},
      {"1,000", Result::NotAnInteger},
      {"1 2", Result::NotAnInteger},
      {"1e3", Result::NotAnInteger},
      {"two", Result::NotAnInteger},
      {"\xC2\xA0" "1", Result::NotAnInteger},  // no-break space is not among the white space
      {"\xD9\xA1", Result::NotAnInteger},      // an Arabic-Indic digit one
      {std::string_view("1\0", 2), Result::NotAnInteger},
      {"99999999999999999999x", Result::NotAnInteger},
      {"2147483648", Result::OutOfRange},
      {"-2147483649", Result::OutOfRange},
      {"+4294967296", Result::OutOfRange},
      {"99999999999999999999999999999999", Result::OutOfRange},
  };
  for (const auto& [text, expected] : cases) {
    int32_t value = 12345;
    EXPECT_EQ(IntegerText::ParseInt32(text, value), expected) << text;
    // The seed must survive each refusal, so no partial value may be stored before the result is
    // known.
    EXPECT_EQ(value, 12345) << text;
  }
}

}  // namespace
}  // namespace Velmar::Platform
