// The simulated library's own time per call, measured in this process by calling its entry
// points directly with the calls the proxy makes for the timed commands. The proxy's round trip
// includes this time; it is the library's cost, not the proxy's, and is reported apart.
#pragma once

#include <string>

namespace Tarvik32Bench {

struct SimCallTimes {
  double ReadVersion = 0;  // microseconds per call, mean
  double WriteMsgs = 0;
  double ReadMsgs = 0;
};

// Loads the 04.04 library, opens its device with the given name (scenario statements after a
// '|' included), sets up the benchmark's CAN channel and times `calls` of each call.
SimCallTimes MeasureSimCallTimes(const std::string& library, const std::string& deviceName, int calls);

}  // namespace Tarvik32Bench
