/*
 * Backs ByteStream with a vector and a read position. Writes append at the end and never move the
 * position; reads copy from the position forward. Reading past the end returns fewer bytes instead
 * of failing.
 */
#include "j2534/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Velmar::J2534 {

void MemoryStream::Write(std::span<const uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

size_t MemoryStream::Read(std::span<uint8_t> buffer) {
  const size_t count = std::min(buffer.size(), Remaining());
  // memcpy is skipped for a zero count, so an empty vector's data pointer is never used.
  if (count != 0) std::memcpy(buffer.data(), bytes_.data() + position_, count);
  // At the end of the data the count is 0, so Read returns 0 and the position stays where it is.
  position_ += count;
  return count;
}

// Hands over the whole vector, bytes already read included, and leaves the stream empty and reset
// to position 0.
std::vector<uint8_t> MemoryStream::TakeBytes() noexcept {
  position_ = 0;
  return std::exchange(bytes_, {});
}

}  // namespace Velmar::J2534
