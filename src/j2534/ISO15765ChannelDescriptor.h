// The addresses and transmit flags of an API 05.00 logical ISO 15765 channel.
#pragma once

#include <cstdint>
#include <vector>

#include "j2534/ByteStream.h"

namespace Velmar::J2534 {

class ISO15765ChannelDescriptor {
 public:
  static constexpr size_t AddressSize = 5;

  ISO15765ChannelDescriptor() = default;
  // An address that is not exactly 5 bytes: ArgumentException("localAddress"), then
  // ArgumentException("remoteAddress").
  ISO15765ChannelDescriptor(uint32_t localTxFlags, uint32_t remoteTxFlags, std::vector<uint8_t> localAddress,
                            std::vector<uint8_t> remoteAddress);

  uint32_t LocalTxFlags = 0;
  uint32_t RemoteTxFlags = 0;
  std::vector<uint8_t> LocalAddress;
  std::vector<uint8_t> RemoteAddress;

  static ISO15765ChannelDescriptor Read(ByteStream& stream);
};

}  // namespace Velmar::J2534
