/*
 * Reads a channel target from a byte stream: a channel id followed by an optional array of logical
 * channel ids, held in a fixed-capacity list.
 */
#include "j2534/ChannelTarget.h"

#include <algorithm>

#include "j2534/Exception.h"
#include "j2534/StreamEncoding.h"

namespace Velmar::J2534 {

LogicalChannelIdList::LogicalChannelIdList(std::span<const int32_t> ids) {
  // More than Capacity ids throw ArgumentException, so the copy below stays within the fixed
  // storage.
  if (ids.size() > Capacity) throw ArgumentException("logicalChannelIds");
  std::copy(ids.begin(), ids.end(), ids_.begin());
  size_ = ids.size();
}

bool operator==(const LogicalChannelIdList& a, const LogicalChannelIdList& b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

ChannelTarget::ChannelTarget(int32_t channelId, LogicalChannelIdList logicalChannelIds)
    : ChannelId(channelId), LogicalChannelIds(logicalChannelIds) {}

ChannelTarget ChannelTarget::Read(ByteStream& stream) {
  const int32_t channelId = StreamEncoding::ReadInt32(stream);
  auto ids = StreamEncoding::ReadInt32Array(stream, 4128);
  // An absent array gives an empty list rather than an error.
  return ChannelTarget(channelId, ids ? LogicalChannelIdList(*ids) : LogicalChannelIdList());
}

}  // namespace Velmar::J2534
