/*
 * Turns the argument list into the three settings in one left-to-right pass, where an option that
 * takes a value consumes the argument after it. The parsed settings can then be printed to a log.
 */
#include "host/ProcessArguments.h"

#include "platform/IntegerText.h"

namespace Velmar::J2534::Proxy::Server {

std::optional<int32_t> ProcessArguments::ParseInt32(std::string_view text) {
  int32_t value = 0;
  if (Platform::IntegerText::ParseInt32(text, value) != Platform::IntegerText::Result::Ok) return std::nullopt;
  return value;
}

std::optional<std::string_view> ProcessArguments::TryGetNextArgument(std::span<const std::string> arguments,
                                                                     size_t index) {
  // Checking index + 1 < size keeps an option given as the last argument from reading past the
  // end, so it keeps its default.
  if (index + 1 < arguments.size()) return std::string_view(arguments[index + 1]);
  return std::nullopt;
}

ProcessArguments ProcessArguments::Parse(std::span<const std::string> arguments) {
  ProcessArguments result;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    int32_t* target = nullptr;
    // Example: -pid abc -debug consumes abc, leaves ParentProcessId at 0 and sets IsDebug. A
    // repeated option keeps the last value that parses.
    if (argument == "-pid") {
      target = &result.ParentProcessId;
    } else if (argument == "-tcpport") {
      target = &result.TcpPort;
    } else if (argument == "-debug") {
      result.IsDebug = true;
    }
    if (target != nullptr) {
      if (const auto next = TryGetNextArgument(arguments, i)) {
        ++i;  // the value is consumed whether or not it parses
        if (const auto value = ParseInt32(*next)) *target = *value;
      }
    }
  }
  return result;
}

void ProcessArguments::Print(ILog& log) const {
  log.Info("Parent process id: " + std::to_string(ParentProcessId));
  log.Info("Tcp port: " + std::to_string(TcpPort));
  log.Info(std::string("IsDebug: ") + (IsDebug ? "True" : "False"));
}

}  // namespace Velmar::J2534::Proxy::Server
