// The statuses the simulated library returns and the configuration parameter ids it knows: the
// J2534 vocabulary of the project.
#pragma once

#include <cstdint>

#include "j2534/ConfigParameter.h"
#include "j2534/J2534ErrorCode.h"

namespace Sim {

using Status = Velmar::J2534::J2534ErrorCode;
using Velmar::J2534::ConfigParameter;

constexpr int32_t ToInt(Status status) { return static_cast<int32_t>(status); }
constexpr uint32_t ParamId(ConfigParameter parameter) { return static_cast<uint32_t>(parameter); }

}  // namespace Sim
