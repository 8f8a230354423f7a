// One pass-thru device the simulated library knows: its name and what the 05.00 device scan
// reports of it (the SDEVICE fields). A device whose Available is not 1 cannot be opened.
#pragma once

#include <cstdint>
#include <string>

namespace Sim {

struct VirtualDevice {
  std::string Name;
  uint32_t Available = 1;
  uint32_t DllFwStatus = 1;
  uint32_t ConnectMedia = 1;
  uint32_t ConnectSpeed = 480000000;
  uint32_t SignalQuality = 100;
  uint32_t SignalStrength = 100;
};

}  // namespace Sim
