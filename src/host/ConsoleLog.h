// The log of debug mode: lines on the standard output, error lines in red until the next
// normal line restores the default colours.
#pragma once

#include <mutex>

#include "proxy/server/ILog.h"

namespace Velmar::J2534::Proxy::Server {

class ConsoleLog final : public ILog {
 public:
  void Info(std::string_view line) override;
  void Error(std::string_view line) override;

 private:
  std::mutex mutex_;  // keeps a colour change and its line together
};

}  // namespace Velmar::J2534::Proxy::Server
