// An in-memory byte stream: reads from the front of its bytes, writes append at the end.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "j2534/ByteStream.h"

namespace Velmar::J2534 {

class MemoryStream final : public ByteStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit MemoryStream(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

  void Write(std::span<const uint8_t> bytes) override;
  size_t Read(std::span<uint8_t> buffer) override;

  // Everything written or given, including the bytes already read.
  const std::vector<uint8_t>& Bytes() const noexcept { return bytes_; }
  std::vector<uint8_t> TakeBytes() noexcept;
  // Bytes not read yet.
  size_t Remaining() const noexcept { return bytes_.size() - position_; }
  size_t Position() const noexcept { return position_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

}  // namespace Velmar::J2534
