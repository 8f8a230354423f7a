// Where the server side writes its lines: Info for normal lines, Error for failures.
#pragma once

#include <string_view>

namespace Velmar::J2534::Proxy::Server {

class ILog {
 public:
  virtual ~ILog() = default;
  virtual void Info(std::string_view line) = 0;
  virtual void Error(std::string_view line) = 0;
};

}  // namespace Velmar::J2534::Proxy::Server
