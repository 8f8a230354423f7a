// The description of one pass-thru device that a client sends as the XML payload of LoadFromXml:
// the vendor library to load, the J2534 API version it speaks and the name the device is opened
// under. Read once from the document, never changed, never written back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "j2534/ByteStream.h"
#include "j2534/J2534Version.h"
#include "j2534/PassThruDeviceDefinitionProtocols.h"

namespace Velmar::Platform {
class XmlElement;
}

namespace Velmar::J2534 {

class PassThruDeviceDefinition {
 public:
  // Reads a definition from the whole rest of the stream; a null stream stands for a command
  // without payload. Raises NullReferenceException (no payload, a root other than Device, a
  // required element missing), XmlException (not a well-formed document), FormatException or
  // OverflowException (J2534Version, J2534PlatformTarget). The first failing step decides.
  static PassThruDeviceDefinition FromXml(ByteStream* stream);

  const std::string& Vendor() const noexcept { return vendor_; }
  const std::string& Name() const noexcept { return name_; }
  const std::string& ConfigApplication() const noexcept { return configApplication_; }
  // Path of the vendor library.
  const std::string& FunctionLibrary() const noexcept { return functionLibrary_; }
  // The device name for PassThruOpen; none when the element is absent.
  const std::optional<std::string>& DeviceApiNameDesignation() const noexcept { return deviceApiNameDesignation_; }
  const PassThruDeviceDefinitionProtocols& Protocols() const noexcept { return protocols_; }
  // Whatever integer the document gives; only 0 and 1 can be loaded.
  ::Velmar::J2534::J2534Version J2534Version() const noexcept { return j2534Version_; }
  int32_t J2534PlatformTarget() const noexcept { return j2534PlatformTarget_; }

  // The text form is the name.
  std::string ToString() const { return name_; }

 private:
  PassThruDeviceDefinition() = default;

  // The element's text as a signed 32-bit integer; a missing element is a null reference.
  static int32_t ParseIntElement(const Platform::XmlElement* element);

  std::string vendor_;
  std::string name_;
  std::string configApplication_;
  std::string functionLibrary_;
  std::optional<std::string> deviceApiNameDesignation_;
  PassThruDeviceDefinitionProtocols protocols_;
  ::Velmar::J2534::J2534Version j2534Version_ = ::Velmar::J2534::J2534Version::v404;
  int32_t j2534PlatformTarget_ = 0;
};

}  // namespace Velmar::J2534
