// The command codes of the proxy protocol. Codes 2 to 24 name the device operation that the
// command carries out; any other 32-bit value may arrive on the wire and is carried unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "j2534/EnumText.h"

namespace Velmar::J2534::Proxy {

enum class PassThruDeviceOpCode : int32_t {
  None = 0,
  LoadFromXml = 1,
  Open = 2,
  Close = 3,
  Connect = 4,
  Disconnect = 5,
  LogicalConnect = 6,
  LogicalDisconnect = 7,
  ReadVersion = 8,
  WriteMessage = 9,
  ReadMessages = 10,
  StartMessageFilter = 11,
  StopMessageFilter = 12,
  ClearMessageFilters = 13,
  ClearTxBuffer = 14,
  ClearRxBuffer = 15,
  ReadConfiguration = 16,
  SetConfiguration = 17,
  ReadBatteryVoltage = 18,
  FiveBaudInit = 19,
  FastInit = 20,
  AddToFunctionalMessageLookupTable = 21,
  RemoveFromFunctionalMessageLookupTable = 22,
  StartPeriodicMessage = 23,
  StopPeriodicMessage = 24,
};

inline constexpr EnumMember kPassThruDeviceOpCodeMembers[] = {
    {0, "None"},
    {1, "LoadFromXml"},
    {2, "Open"},
    {3, "Close"},
    {4, "Connect"},
    {5, "Disconnect"},
    {6, "LogicalConnect"},
    {7, "LogicalDisconnect"},
    {8, "ReadVersion"},
    {9, "WriteMessage"},
    {10, "ReadMessages"},
    {11, "StartMessageFilter"},
    {12, "StopMessageFilter"},
    {13, "ClearMessageFilters"},
    {14, "ClearTxBuffer"},
    {15, "ClearRxBuffer"},
    {16, "ReadConfiguration"},
    {17, "SetConfiguration"},
    {18, "ReadBatteryVoltage"},
    {19, "FiveBaudInit"},
    {20, "FastInit"},
    {21, "AddToFunctionalMessageLookupTable"},
    {22, "RemoveFromFunctionalMessageLookupTable"},
    {23, "StartPeriodicMessage"},
    {24, "StopPeriodicMessage"},
};

// The member's name, or the signed decimal number of a code without one.
inline std::string ToString(PassThruDeviceOpCode value) {
  return PlainEnumText(static_cast<int32_t>(value), kPassThruDeviceOpCodeMembers);
}

}  // namespace Velmar::J2534::Proxy
