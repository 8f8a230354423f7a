// Which channel an operation addresses: the physical (or only) channel and up to 10 logical
// channels on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "j2534/ByteStream.h"

namespace Velmar::J2534 {

// The logical channel ids of a target, kept in place. It never holds more than 10: filling it
// with more, by whatever route, raises ArgumentException("logicalChannelIds"), so the select
// read's fixed storage always takes a target's ids.
class LogicalChannelIdList {
 public:
  static constexpr size_t Capacity = 10;
  using value_type = int32_t;
  using const_iterator = const int32_t*;
  using iterator = const_iterator;

  LogicalChannelIdList() = default;
  LogicalChannelIdList(std::initializer_list<int32_t> ids) : LogicalChannelIdList(std::span(ids.begin(), ids.size())) {}
  LogicalChannelIdList(const std::vector<int32_t>& ids) : LogicalChannelIdList(std::span(ids)) {}
  explicit LogicalChannelIdList(std::span<const int32_t> ids);

  const_iterator begin() const noexcept { return ids_.data(); }
  const_iterator end() const noexcept { return ids_.data() + size_; }
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  int32_t front() const noexcept { return ids_[0]; }
  int32_t back() const noexcept { return ids_[size_ - 1]; }

  friend bool operator==(const LogicalChannelIdList& a, const LogicalChannelIdList& b) noexcept;

 private:
  std::array<int32_t, Capacity> ids_{};
  size_t size_ = 0;
};

class ChannelTarget {
 public:
  static constexpr size_t MaxLogicalChannels = LogicalChannelIdList::Capacity;

  ChannelTarget() = default;
  // More than 10 logical ids: ArgumentException("logicalChannelIds").
  ChannelTarget(int32_t channelId, LogicalChannelIdList logicalChannelIds = {});

  int32_t ChannelId = 0;
  LogicalChannelIdList LogicalChannelIds;

  // Channel id, then the logical ids as an integer array (at most 4128 on the stream).
  static ChannelTarget Read(ByteStream& stream);
};

}  // namespace Velmar::J2534
