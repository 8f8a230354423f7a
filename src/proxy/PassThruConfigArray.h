// The configuration array as commands carry it: a 32-bit count, then per entry the parameter
// id and the value as two 32-bit integers. SetConfiguration reads it; the ReadConfiguration
// response writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "j2534/ByteStream.h"
#include "j2534/PassThruConfig.h"

namespace Velmar::J2534::Proxy {

inline constexpr int32_t MaxPassThruConfigCount = 50;

// A count of 0 or below gives none and reads nothing more; above 50 a general error before any
// pair is read.
std::optional<std::vector<PassThruConfig>> ReadPassThruConfigArray(ByteStream& stream);

// No entries (an absent or empty array) writes the count 0 alone.
void WritePassThruConfigArray(ByteStream& stream, std::span<const PassThruConfig> parameters);

}  // namespace Velmar::J2534::Proxy
