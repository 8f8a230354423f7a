#include "j2534/ChannelTarget.h"

#include "j2534/Exception.h"
#include "j2534/StreamEncoding.h"

namespace Velmar::J2534 {

ChannelTarget::ChannelTarget(int32_t channelId, std::vector<int32_t> logicalChannelIds)
    : ChannelId(channelId), LogicalChannelIds(std::move(logicalChannelIds)) {
  if (LogicalChannelIds.size() > MaxLogicalChannels) throw ArgumentException("logicalChannelIds");
}

ChannelTarget ChannelTarget::Read(ByteStream& stream) {
  const int32_t channelId = StreamEncoding::ReadInt32(stream);
  auto ids = StreamEncoding::ReadInt32Array(stream, 4128);
  return ChannelTarget(channelId, ids ? std::move(*ids) : std::vector<int32_t>());
}

}  // namespace Velmar::J2534
