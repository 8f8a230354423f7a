/*
 * Builds and reads the addressing description of an ISO 15765 logical channel. Read takes two
 * 32-bit flag words and then two byte arrays from the stream. It passes them to the constructor,
 * which accepts only addresses of exactly AddressSize bytes.
 */
#include "j2534/ISO15765ChannelDescriptor.h"

#include "j2534/Exception.h"
#include "j2534/StreamEncoding.h"

namespace Velmar::J2534 {

ISO15765ChannelDescriptor::ISO15765ChannelDescriptor(uint32_t localTxFlags, uint32_t remoteTxFlags,
                                                     std::vector<uint8_t> localAddress,
                                                     std::vector<uint8_t> remoteAddress)
    : LocalTxFlags(localTxFlags),
      RemoteTxFlags(remoteTxFlags),
      LocalAddress(std::move(localAddress)),
      RemoteAddress(std::move(remoteAddress)) {
  // The local address is checked first, so when both addresses are wrong the exception names
  // "localAddress".
  if (LocalAddress.size() != AddressSize) throw ArgumentException("localAddress");
  if (RemoteAddress.size() != AddressSize) throw ArgumentException("remoteAddress");
}

ISO15765ChannelDescriptor ISO15765ChannelDescriptor::Read(ByteStream& stream) {
  const uint32_t localTxFlags = static_cast<uint32_t>(StreamEncoding::ReadInt32(stream));
  const uint32_t remoteTxFlags = static_cast<uint32_t>(StreamEncoding::ReadInt32(stream));
  // The limit 4128 is the same one ChannelTarget gives for arrays on the stream.
  auto local = StreamEncoding::ReadBytes(stream, 4128);
  auto remote = StreamEncoding::ReadBytes(stream, 4128);
  // An array that is absent on the stream becomes an empty vector, which the constructor then
  // rejects as not 5 bytes long.
  return ISO15765ChannelDescriptor(localTxFlags, remoteTxFlags, local ? std::move(*local) : std::vector<uint8_t>(),
                                   remote ? std::move(*remote) : std::vector<uint8_t>());
}

}  // namespace Velmar::J2534
