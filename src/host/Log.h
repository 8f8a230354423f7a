// The log without -debug: every line is discarded.
#pragma once

#include "proxy/server/ILog.h"

namespace Velmar::J2534::Proxy::Server {

class Log final : public ILog {
 public:
  void Info(std::string_view) override {}
  void Error(std::string_view) override {}
};

}  // namespace Velmar::J2534::Proxy::Server
