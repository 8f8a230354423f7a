// The command line of the proxy: -pid <parent process id>, -tcpport <port>, -debug. Options
// are matched exactly; everything else is ignored; a value that does not parse is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "proxy/server/ILog.h"

namespace Velmar::J2534::Proxy::Server {

class ProcessArguments {
 public:
  int32_t ParentProcessId = 0;
  int32_t TcpPort = -1;
  bool IsDebug = false;

  static ProcessArguments Parse(std::span<const std::string> arguments);
  // The argument after index, when there is one.
  static std::optional<std::string_view> TryGetNextArgument(std::span<const std::string> arguments, size_t index);
  // A 32-bit decimal integer with an optional sign and white space around it; none otherwise.
  static std::optional<int32_t> ParseInt32(std::string_view text);

  // Three Info lines: the parent id, the port and the debug switch.
  void Print(ILog& log) const;
};

}  // namespace Velmar::J2534::Proxy::Server
