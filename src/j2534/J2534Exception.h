// Common base of the errors that the J2534 layer and the proxy protocol raise with a kind of
// their own (J2534DeviceException, J2534ProxyException). Never raised as itself.
#pragma once

#include <string>

#include "j2534/Exception.h"

namespace Velmar::J2534 {

class J2534Exception : public Exception {
 public:
  // True when the failure means that the device itself is gone or not open.
  bool DeviceUnavailable() const noexcept { return deviceUnavailable_; }
  std::string_view KindName() const noexcept override { return "J2534Exception"; }

 protected:
  J2534Exception(std::string message, bool deviceUnavailable)
      : Exception(std::move(message)), deviceUnavailable_(deviceUnavailable) {}

 private:
  bool deviceUnavailable_;
};

}  // namespace Velmar::J2534
