// Which channel an operation addresses: the physical (or only) channel and up to 10 logical
// channels on it.
#pragma once

#include <cstdint>
#include <vector>

#include "j2534/ByteStream.h"

namespace Velmar::J2534 {

class ChannelTarget {
 public:
  static constexpr size_t MaxLogicalChannels = 10;

  ChannelTarget() = default;
  // More than 10 logical ids: ArgumentException("logicalChannelIds").
  ChannelTarget(int32_t channelId, std::vector<int32_t> logicalChannelIds = {});

  int32_t ChannelId = 0;
  std::vector<int32_t> LogicalChannelIds;

  // Channel id, then the logical ids as an integer array (at most 4128 on the stream).
  static ChannelTarget Read(ByteStream& stream);
};

}  // namespace Velmar::J2534
