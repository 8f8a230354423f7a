/*
 * Gives each J2534 status code its message and its unavailability flag, and writes the pair to the
 * response stream. Statuses 1 to 39 take their fixed English text from the table by position. Any
 * other value falls back to the code's text form, and a message given by the caller takes
 * precedence over both.
 */
#include "j2534/J2534DeviceException.h"

#include <array>
#include <string_view>

#include "j2534/StreamEncoding.h"

namespace Velmar::J2534 {
namespace {

// Texts of the statuses 1 to 39, in order. Clients compare them: keep them exactly as they are.
constexpr std::array<std::string_view, 39> kErrorTexts = {
    "Device does not support the API function.",
    "An invalid channel ID was specified.",
    "The specified protocol is not supported by the connected device.",
    "NULL pointer supplied where a valid pointer is required.",
    "Value referenced in the SCONFIG_LIST structure is either invalid, out of range, or not applicable for the current channel.",
    "Flags value(s) are either invalid, unknown, or not applicable for the current channel.",
    "Undefined error occurred. The device might not be fully J2534-1 compliant.",
    "Pass-thru device communication error.",
    "The request could not be completed in the designated time.",
    "The message structure is invalid for the given channel ID.",
    "The value for the TimeInterval is either invalid or out of range for the current channel.",
    "Exceeded the allowed limits.",
    "An invalid message ID value was specified.",
    "The device is currently in use.",
    "The IO control ID value is either invalid, unknown, or not applicable for the current channel.",
    "The buffer is empty, no data available.",
    "Buffer is full.",
    "A buffer overflow occurred. Some data might be lost",
    "Pin number and/or connector specified is either invalid or unknown.",
    "Request causes a resource conflict (such as a pin on a connector is already in use, a data link controller is already in use, etc.).",
    "The specified protocol ID is invalid for this channel.",
    "An invalid filter ID was specified.",
    "An invalid queueing a message on a logical communication channel.",
    "Attempt was made to create a duplicate where one is not allowed.",
    "Baud rate is either invalid or unachievable for the current channel.",
    "The current device id is not valid.",
    "The device is currently not open.",
    "An incorrect parameter was specified (should be null).",
    "The specified filter type is either invalid or unknown for the current channel.",
    "The specified configuration parameter is invalid or not applicable for the current channel.",
    "Programming voltage is currently being applied to another pin.",
    "Pin number specified is currently in use (either for voltage, ground, or by another channel).",
    "Physical vehicle bus initialization failed.",
    "An error occurred opening the device. The name is invalid or there is a configuration issue. Check that your device firmware and drivers are up-to-date.",
    "The data buffer is too small to accommodate the message.",
    "Logical communication channel is not allowed for the designated physical communication channel and protocol ID combination.",
    "Select type is either invalid or unknown.",
    "An SAE J2534 API function has been called before the previous SAE J2534 function call has completed.",
    "The channel descriptor is invalid.",
};

// Only these two codes mark the exception as DeviceUnavailable. Every other status leaves the
// device considered present.
bool IsUnavailable(J2534ErrorCode code) {
  return code == J2534ErrorCode::ERR_DEVICE_NOT_CONNECTED || code == J2534ErrorCode::ERR_DEVICE_NOT_OPEN;
}

// Takes the optional by reference so a given message is moved into the base class rather than
// copied. A present but empty text is kept as it is.
std::string MessageFor(J2534ErrorCode code, std::optional<std::string>& message) {
  if (message) return std::move(*message);
  return J2534DeviceException::GetErrorDescription(code);
}

}  // namespace

J2534DeviceException::J2534DeviceException(J2534ErrorCode code, std::optional<std::string> message)
    : J2534Exception(MessageFor(code, message), IsUnavailable(code)), errorCode_(code) {}

// The table starts at status 1, so value 2 picks index 1, the second text. Values 0, 40 and above,
// and negatives all miss the range and use the code's text form.
std::string J2534DeviceException::GetErrorDescription(J2534ErrorCode code) {
  const int32_t value = static_cast<int32_t>(code);
  if (value >= 1 && value <= static_cast<int32_t>(kErrorTexts.size())) {
    return std::string(kErrorTexts[static_cast<size_t>(value - 1)]);
  }
  return ToString(code);
}

// The order is fixed because clients read the integer code first and then the message text.
void J2534DeviceException::WriteToStream(ByteStream& stream) const {
  StreamEncoding::WriteInt32(stream, static_cast<int32_t>(errorCode_));
  StreamEncoding::WriteString(stream, Message());
}

}  // namespace Velmar::J2534
