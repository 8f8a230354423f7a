// Device definitions (the XML of LoadFromXml) that name the simulated library of this build.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SimLibrary.h"

namespace TestSupport {

// A definition of the 04.04 or 05.00 simulated device; deviceName becomes
// DeviceApiNameDesignation (none: the element is left out).
std::string SimDefinitionXml(SimApi api, const std::optional<std::string>& deviceName = std::nullopt);

std::vector<uint8_t> Utf8Bytes(const std::string& text);

}  // namespace TestSupport
