// The proxy protocol's own error: raised when a command announces a payload above the limit.
#pragma once

#include <string>
#include <string_view>

#include "j2534/J2534Exception.h"

namespace Velmar::J2534::Proxy {

class J2534ProxyException : public J2534Exception {
 public:
  explicit J2534ProxyException(std::string message) : J2534Exception(std::move(message), false) {}
  std::string_view KindName() const noexcept override { return "J2534ProxyException"; }
};

}  // namespace Velmar::J2534::Proxy
