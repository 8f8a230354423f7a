// A J2534 status other than STATUS_NOERROR, raised by the device operations and answered with
// response status 3 (code and message) by the command dispatch.
#pragma once

#include <optional>
#include <string>

#include "j2534/ByteStream.h"
#include "j2534/J2534ErrorCode.h"
#include "j2534/J2534Exception.h"

namespace Velmar::J2534 {

class J2534DeviceException : public J2534Exception {
 public:
  // The message is the given text when there is one (an empty text stays empty), else the
  // fixed text of the code.
  explicit J2534DeviceException(J2534ErrorCode code, std::optional<std::string> message = std::nullopt);

  J2534ErrorCode ErrorCode() const noexcept { return errorCode_; }
  std::string_view KindName() const noexcept override { return "J2534DeviceException"; }

  // The fixed English text of a status 1..39; for 0 and every other value the code's text form.
  static std::string GetErrorDescription(J2534ErrorCode code);

  // The code as a 32-bit integer, then the message as a text.
  void WriteToStream(ByteStream& stream) const;

 private:
  J2534ErrorCode errorCode_;
};

}  // namespace Velmar::J2534
