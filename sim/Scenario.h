// The scenario language through which tests steer the simulated device: statements that force
// outcomes of coming calls, queue received messages, set the device list, texts, voltage and
// the ECU's behaviour. Tests in the same process pass it to SimApply; a test that starts the
// proxy in another process passes it through SIM_J2534_SCENARIO or after a '|' in the device
// name given to PassThruOpen. The statements are listed in sim/README.md.
#pragma once

#include <string>
#include <string_view>

#include "Message.h"

namespace Sim {

class Simulation;

class Scenario {
 public:
  // Applies the statements one after another. Returns the empty text, or the message of the
  // first statement that failed, whose 1-based number goes to failedStatement (the statements
  // before it stay applied).
  static std::string Apply(Simulation& simulation, std::string_view script, int& failedStatement);

  // A message literal: "{proto=6 rx=0x0 tx=0x40 ts=100 extra=6 data=00 00 07 E8 7E 00}" (the
  // braces are optional). Unset fields are 0, extra is the data size. Throws on a bad literal.
  static Message ParseMessage(std::string_view text, bool& timestampGiven);
};

}  // namespace Sim
