// J2534 errors: fixed texts per status, given messages, device availability and the stream form.
#include <gtest/gtest.h>

#include "HexBytes.h"
#include "j2534/J2534DeviceException.h"
#include "j2534/MemoryStream.h"

namespace Velmar::J2534 {
namespace {

using TestSupport::Ascii;
using TestSupport::Concat;
using TestSupport::Hex;

// Casts any integer, including ones with no named enumerator such as 40 or INT32_MIN, so the tests
// can probe statuses outside the named range.
J2534ErrorCode Code(int32_t value) { return static_cast<J2534ErrorCode>(value); }

// The fixed text of every status, as clients compare it (value 18 has no final period); 0 and
// values outside 1 to 39 give their text form.
TEST(J2534DeviceException, ErrorDescriptions) {
  // Each text must match exactly, character for character. The last three rows cover values with
  // no fixed text, which fall back to their decimal form. INT32_MIN yields "-2147483648", so the
  // conversion must not negate the value.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "STATUS_NOERROR"},
      {1, "Device does not support the API function."},
      {2, "An invalid channel ID was specified."},
      {3, "The specified protocol is not supported by the connected device."},
      {4, "NULL pointer supplied where a valid pointer is required."},
      {5, "Value referenced in the SCONFIG_LIST structure is either invalid, out of range, or not applicable for the "
       "current channel."},
      {6, "Flags value(s) are either invalid, unknown, or not applicable for the current channel."},
      {7, "Undefined error occurred. The device might not be fully J2534-1 compliant."},
      {8, "Pass-thru device communication error."},
      {9, "The request could not be completed in the designated time."},
      {10, "The message structure is invalid for the given channel ID."},
      {11, "The value for the TimeInterval is either invalid or out of range for the current channel."},
      {12, "Exceeded the allowed limits."},
      {13, "An invalid message ID value was specified."},
      {14, "The device is currently in use."},
      {15, "The IO control ID value is either invalid, unknown, or not applicable for the current channel."},
      {16, "The buffer is empty, no data available."},
      {17, "Buffer is full."},
      {18, "A buffer overflow occurred. Some data might be lost"},
      {19, "Pin number and/or connector specified is either invalid or unknown."},
      {20, "Request causes a resource conflict (such as a pin on a connector is already in use, a data link "
       "controller is already in use, etc.)."},
      {21, "The specified protocol ID is invalid for this channel."},
      {22, "An invalid filter ID was specified."},
      {23, "An invalid queueing a message on a logical communication channel."},
      {24, "Attempt was made to create a duplicate where one is not allowed."},
      {25, "Baud rate is either invalid or unachievable for the current channel."},
      {26, "The current device id is not valid."},
      {27, "The device is currently not open."},
      {28, "An incorrect parameter was specified (should be null)."},
      {29, "The specified filter type is either invalid or unknown for the current channel."},
      {30, "The specified configuration parameter is invalid or not applicable for the current channel."},
      {31, "Programming voltage is currently being applied to another pin."},
      {32, "Pin number specified is currently in use (either for voltage, ground, or by another channel)."},
      {33, "Physical vehicle bus initialization failed."},
      {34, "An error occurred opening the device. The name is invalid or there is a configuration issue. Check that "
       "your device firmware and drivers are up-to-date."},
      {35, "The data buffer is too small to accommodate the message."},
      {36, "Logical communication channel is not allowed for the designated physical communication channel and "
       "protocol ID combination."},
      {37, "Select type is either invalid or unknown."},
      {38, "An SAE J2534 API function has been called before the previous SAE J2534 function call has completed."},
      {39, "The channel descriptor is invalid."},
      {40, "40"},
      {-1, "-1"},
      {INT32_MIN, "-2147483648"},
  };
  for (const auto& [value, text] : cases) {
    // Streaming the value names the failing status in the report, since one loop covers every row.
    EXPECT_EQ(J2534DeviceException::GetErrorDescription(Code(value)), text) << value;
  }
}

TEST(J2534DeviceException, MessageIsGivenTextOrFixedText) {
  // An explicit empty message is kept as empty. Only an absent message, whether left out or given
  // as nullopt, falls back to the fixed text of the code.
  EXPECT_EQ(J2534DeviceException(J2534ErrorCode::ERR_FAILED, "").Message(), "");
  EXPECT_EQ(J2534DeviceException(J2534ErrorCode::ERR_FAILED, "device says no").Message(), "device says no");
  EXPECT_EQ(J2534DeviceException(J2534ErrorCode::ERR_FAILED).Message(),
            "Undefined error occurred. The device might not be fully J2534-1 compliant.");
  EXPECT_EQ(J2534DeviceException(J2534ErrorCode::ERR_FAILED, std::nullopt).Message(),
            "Undefined error occurred. The device might not be fully J2534-1 compliant.");
  // The code given at construction is returned unchanged. what() carries the same text as
  // Message(), and FullDescription prefixes it with the kind name and ": ".
  const J2534DeviceException e(J2534ErrorCode::ERR_TIMEOUT);
  EXPECT_EQ(e.ErrorCode(), J2534ErrorCode::ERR_TIMEOUT);
  EXPECT_STREQ(e.what(), "The request could not be completed in the designated time.");
  EXPECT_EQ(e.FullDescription(), "J2534DeviceException: The request could not be completed in the designated time.");
}

TEST(J2534DeviceException, DeviceUnavailableOnlyForNotConnectedAndNotOpen) {
  // The loop runs from -1 to 41, one past each end of the named range. Only 8 and 27 (pass-thru
  // communication error and device not open, per the table above) report the device as
  // unavailable.
  for (int32_t value = -1; value <= 41; ++value) {
    const bool expected = value == 8 || value == 27;
    EXPECT_EQ(J2534DeviceException(Code(value)).DeviceUnavailable(), expected) << value;
  }
}

TEST(J2534DeviceException, CaughtAsItsBases) {
  // Throwing by value and catching through a base reference shows that DeviceUnavailable is
  // reachable from J2534Exception and Message from Exception.
  try {
    throw J2534DeviceException(J2534ErrorCode::ERR_DEVICE_NOT_OPEN);
  } catch (const J2534Exception& e) {
    EXPECT_TRUE(e.DeviceUnavailable());
  }
  try {
    throw J2534DeviceException(J2534ErrorCode::ERR_BUFFER_FULL);
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Buffer is full.");
  }
}

TEST(J2534DeviceException, WriteToStream) {
  MemoryStream stream;
  J2534DeviceException(J2534ErrorCode::ERR_TIMEOUT).WriteToStream(stream);
  // The stream form is the code as 4 little-endian bytes (9 for ERR_TIMEOUT), then the message
  // length as 4 little-endian bytes (0x3A = 58 characters), then the message bytes with no
  // terminator.
  const auto expected =
      Concat(Hex("09 00 00 00 3A 00 00 00"), Ascii("The request could not be completed in the designated time."));
  EXPECT_EQ(stream.Bytes(), expected);

  MemoryStream empty;
  J2534DeviceException(J2534ErrorCode::ERR_FAILED, "").WriteToStream(empty);
  // An empty message writes a zero length and no text bytes after the code 7 of ERR_FAILED.
  EXPECT_EQ(empty.Bytes(), Hex("07 00 00 00 00 00 00 00"));
}

TEST(ErrorKinds, FullDescriptionNamesTheKind) {
  EXPECT_EQ(InvalidOperationException("The PassThru device is not open").FullDescription(),
            "InvalidOperationException: The PassThru device is not open");
  EXPECT_EQ(Exception("x").FullDescription(), "Exception: x");
  // Only containment of the parameter name in the message is checked, not its exact wording, while
  // ParamName must return the name exactly.
  const ArgumentNullException missing("deviceDefinition");
  EXPECT_EQ(missing.ParamName(), "deviceDefinition");
  EXPECT_NE(missing.Message().find("deviceDefinition"), std::string::npos);
  const ArgumentOutOfRangeException range("numberOfBytes");
  EXPECT_NE(range.Message().find("numberOfBytes"), std::string::npos);
  EXPECT_EQ(range.KindName(), "ArgumentOutOfRangeException");
  try {
    // KindName read through an ArgumentException reference still reports the derived kind, so it
    // follows the dynamic type of the thrown object.
    throw ArgumentOutOfRangeException("n");
  } catch (const ArgumentException& e) {
    EXPECT_EQ(e.KindName(), "ArgumentOutOfRangeException");
  }
}

}  // namespace
}  // namespace Velmar::J2534
