/*
 * Reads and writes the configuration array. Reading checks the count before any entry and hands
 * each entry to PassThruConfig::Read.
 */
#include "proxy/PassThruConfigArray.h"

#include <string>

#include "j2534/Exception.h"
#include "j2534/StreamEncoding.h"

namespace Velmar::J2534::Proxy {

std::optional<std::vector<PassThruConfig>> ReadPassThruConfigArray(ByteStream& stream) {
  const int32_t count = StreamEncoding::ReadInt32(stream);
  // A count of 0 gives none rather than an empty vector, so callers see the same result for an
  // empty count and a negative one.
  if (count <= 0) return std::nullopt;
  if (count > MaxPassThruConfigCount) {
    throw Exception("PassThruConfig array size of " + std::to_string(count) + " exceeds max size of " +
                    std::to_string(MaxPassThruConfigCount));
  }
  std::vector<PassThruConfig> parameters;
  // The count is already between 1 and 50 here, so at most 50 entries are reserved.
  parameters.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) parameters.push_back(PassThruConfig::Read(stream));
  return parameters;
}

void WritePassThruConfigArray(ByteStream& stream, std::span<const PassThruConfig> parameters) {
  StreamEncoding::WriteInt32(stream, static_cast<int32_t>(parameters.size()));
  for (const PassThruConfig& config : parameters) {
    StreamEncoding::WriteInt32(stream, static_cast<int32_t>(config.Parameter));
    StreamEncoding::WriteInt32(stream, config.Value);
  }
}

}  // namespace Velmar::J2534::Proxy
