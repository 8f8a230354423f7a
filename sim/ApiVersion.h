// The J2534 API version a build of the simulated library speaks. Everything but the entry
// points is shared by both builds; each build's entry points tell which one it is.
#pragma once

namespace Sim {

enum class ApiVersion { V0404, V0500 };

// Defined once per build, next to its entry points.
ApiVersion BuildApiVersion();

}  // namespace Sim
