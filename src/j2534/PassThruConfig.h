// One configuration parameter with its value; also one native SCONFIG (parameter at offset 0,
// value at offset 4).
#pragma once

#include <cstdint>
#include <string>

#include "j2534/ByteStream.h"
#include "j2534/ConfigParameter.h"
#include "platform/NativeMemory.h"

namespace Velmar::J2534 {

class PassThruConfig {
 public:
  static constexpr int32_t NativeSize = 8;

  PassThruConfig() = default;
  PassThruConfig(ConfigParameter parameter, int32_t value) : Parameter(parameter), Value(value) {}

  ConfigParameter Parameter{};
  int32_t Value = 0;

  // Writes the pair as an SCONFIG at the address; address 0 is an ArgumentException
  // ("memoryPointer") and writes nothing.
  void WriteTo(Platform::NativeAddress address) const;

  // Parameter, then Value, as two 32-bit integers.
  static PassThruConfig Read(ByteStream& stream);

  // "PARAMETER:value"
  std::string ToString() const;
};

}  // namespace Velmar::J2534
