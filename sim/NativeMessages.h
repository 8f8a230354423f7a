// PASSTHRU_MSG arrays in the layout of the build's API version: reading messages the caller
// hands over, and writing received messages into the caller's array within its buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ApiVersion.h"
#include "J2534Status.h"
#include "Message.h"

namespace Sim {

// Reads message `index` of the array. The header fields are read even when the message is
// refused: a data size beyond the structure (04.04), or a data length beyond its buffer or a
// missing buffer (05.00).
Status ReadNativeMessage(ApiVersion version, const void* array, size_t index, Message& message);

// How many data bytes slot `index` of the caller's array holds; none when it has no buffer.
std::optional<uint32_t> NativeCapacity(ApiVersion version, const void* array, size_t index);

// Writes a message into slot `index`: every header field as given (the data length too), the
// data bytes only as far as the slot's buffer reaches.
void WriteNativeMessage(ApiVersion version, void* array, size_t index, const Message& message);

}  // namespace Sim
