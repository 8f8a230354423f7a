#include "host/ProcessArguments.h"

#include <limits>

namespace Velmar::J2534::Proxy::Server {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<int32_t> ProcessArguments::ParseInt32(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  bool negative = false;
  if (begin < end && (text[begin] == '-' || text[begin] == '+')) {
    negative = text[begin] == '-';
    ++begin;
  }
  if (begin == end) return std::nullopt;
  int64_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<std::string_view> ProcessArguments::TryGetNextArgument(std::span<const std::string> arguments,
                                                                     size_t index) {
  if (index + 1 < arguments.size()) return std::string_view(arguments[index + 1]);
  return std::nullopt;
}

ProcessArguments ProcessArguments::Parse(std::span<const std::string> arguments) {
  ProcessArguments result;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    int32_t* target = nullptr;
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
