// The protocol table of a device definition: protocol name to count, from the Protocol elements
// of its Protocols element. Kept with the definition; no operation reads it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Velmar::Platform {
class XmlElement;
}

namespace Velmar::J2534 {

class PassThruDeviceDefinitionProtocols {
 public:
  // Reads the direct Protocol children (in no namespace) of the element; none gives an empty
  // table. An entry without a usable name or count is skipped; a later entry with the same
  // trimmed name replaces the count. Raises nothing of its own.
  static PassThruDeviceDefinitionProtocols FromXml(const Platform::XmlElement* element);

  // Names compare ordinally, case-sensitive.
  const std::map<std::string, int32_t>& Table() const noexcept { return table_; }

 private:
  std::map<std::string, int32_t> table_;
};

}  // namespace Velmar::J2534
