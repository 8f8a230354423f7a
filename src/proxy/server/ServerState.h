// The states of the server, logged on every change ("State: " + name).
#pragma once

#include <cstdint>
#include <string>

#include "j2534/EnumText.h"

namespace Velmar::J2534::Proxy::Server {

// The values index the log-line table of PassThruDeviceServer, so they must stay 0 to 6 in this
// order, matching kServerStateMembers.
enum class ServerState : int32_t {
  Idle = 0,
  Starting = 1,
  WaitingForConnection = 2,
  AcceptingConnection = 3,
  Connected = 4,
  WaitingForCommand = 5,
  ProcessingCommand = 6,
};

inline constexpr EnumMember kServerStateMembers[] = {
    {0, "Idle"},      {1, "Starting"},          {2, "WaitingForConnection"}, {3, "AcceptingConnection"},
    {4, "Connected"}, {5, "WaitingForCommand"}, {6, "ProcessingCommand"},
};

// Converts through the member table, whose numbers match the enum values.
inline std::string ToString(ServerState value) {
  return PlainEnumText(static_cast<int32_t>(value), kServerStateMembers);
}

}  // namespace Velmar::J2534::Proxy::Server
