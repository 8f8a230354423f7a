// The configuration parameters of one channel (GET_CONFIG / SET_CONFIG): which parameters the
// channel's protocol has, their start values, and the values each accepts.
#pragma once

#include <cstdint>
#include <map>

#include "J2534Status.h"
#include "Message.h"

namespace Sim {

class ChannelConfig {
 public:
  // logical: an ISO 15765 channel opened on a CAN channel (05.00); pinSwitched: 0x8004/0x8005.
  ChannelConfig(ProtocolKind kind, uint32_t protocol, uint32_t baudRate, bool logical, bool pinSwitched);

  Status Get(uint32_t parameter, uint32_t& value) const;
  Status Set(uint32_t parameter, uint32_t value);
  uint32_t Value(uint32_t parameter) const;

  // The baud rates a protocol supports.
  static bool SupportsBaudRate(ProtocolKind kind, uint32_t protocol, uint32_t baudRate);

 private:
  ProtocolKind kind_;
  uint32_t protocol_;
  std::map<uint32_t, uint32_t> values_;
};

}  // namespace Sim
