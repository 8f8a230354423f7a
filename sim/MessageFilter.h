// A message filter of a channel (pass, block or ISO 15765 flow control) and its match rule.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Sim {

struct MessageFilter {
  uint32_t Id = 0;
  uint32_t Type = 0;
  std::vector<uint8_t> Mask;
  std::vector<uint8_t> Pattern;
  std::vector<uint8_t> FlowControl;  // flow-control filters only: the id the tester sends with

  // The first bytes of the data, masked, equal the pattern masked the same way; data shorter
  // than the mask never matches.
  bool Matches(std::span<const uint8_t> data) const {
    if (data.size() < Mask.size()) return false;
    for (size_t i = 0; i < Mask.size(); ++i) {
      if ((data[i] & Mask[i]) != (Pattern[i] & Mask[i])) return false;
    }
    return true;
  }
};

}  // namespace Sim
