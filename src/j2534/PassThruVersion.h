// The firmware, library and API version texts of a device; each may be absent.
#pragma once

#include <optional>
#include <string>

#include "j2534/ICanWriteToStream.h"

namespace Velmar::J2534 {

class PassThruVersion final : public ICanWriteToStream {
 public:
  std::optional<std::string> FirmwareVersion;
  std::optional<std::string> DllVersion;
  std::optional<std::string> ApiVersion;

  // "FW: x, Dll: y, Api: z", an absent text shown as "N/A".
  std::string ToString() const;
  void WriteToStream(ByteStream& stream) const override;
};

}  // namespace Velmar::J2534
