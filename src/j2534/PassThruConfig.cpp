/*
 * Moves one parameter and value pair between three places: the request stream, the native SCONFIG
 * layout (two 32-bit integers at offsets 0 and 4), and a "PARAMETER:value" text.
 */
#include "j2534/PassThruConfig.h"

#include "j2534/Exception.h"
#include "j2534/StreamEncoding.h"

namespace Velmar::J2534 {

void PassThruConfig::WriteTo(Platform::NativeAddress address) const {
  if (address == 0) throw ArgumentException("memoryPointer");
  Platform::WriteInt32(address, 0, static_cast<int32_t>(Parameter));
  Platform::WriteInt32(address, 4, Value);
}

PassThruConfig PassThruConfig::Read(ByteStream& stream) {
  const int32_t parameter = StreamEncoding::ReadInt32(stream);
  const int32_t value = StreamEncoding::ReadInt32(stream);
  // The integer is cast without checking that it names a known ConfigParameter, so unknown
  // parameter numbers pass through unchanged.
  return PassThruConfig(static_cast<ConfigParameter>(parameter), value);
}

std::string PassThruConfig::ToString() const {
  // The qualified name is needed because an unqualified ToString inside this member would find the
  // member itself and hide the free function for ConfigParameter.
  return ::Velmar::J2534::ToString(Parameter) + ":" + std::to_string(Value);
}

}  // namespace Velmar::J2534
