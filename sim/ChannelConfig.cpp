// Configuration parameters per protocol: which exist, their start values and their ranges.
#include "ChannelConfig.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "SimJ2534.h"

namespace Sim {
namespace {

using CP = ConfigParameter;
using Entry = std::pair<CP, uint32_t>;

// Upper bound for every parameter the switch in MaxValue does not name.
constexpr uint32_t kAnyWord = 0xFFFF;

// Keyed by numeric id; a later entry for the same parameter overwrites an earlier one.
void Add(std::map<uint32_t, uint32_t>& values, std::initializer_list<Entry> entries) {
  for (const auto& [parameter, value] : entries) values[ParamId(parameter)] = value;
}

// The largest value a parameter accepts (every parameter accepts 0).
uint32_t MaxValue(uint32_t parameter) {
  // DATA_RATE and J1962_PINS also fall to the default here, but Set replaces their range check
  // with its own rules.
  switch (static_cast<CP>(parameter)) {
    case CP::LOOPBACK:
    case CP::DATA_BITS:
    case CP::ECHO_PHYSICAL_CHANNEL_TX:
      return 1;
    case CP::PARITY:
    case CP::NETWORK_LINE:
      return 2;
    case CP::FIVE_BAUD_MOD:
      return 3;
    case CP::BIT_SAMPLE_POINT:
    case CP::SYNC_JUMP_WIDTH:
      return 100;
    case CP::NODE_ADDRESS:
    case CP::ISO15765_BS:
    case CP::ISO15765_STMIN:
    case CP::ISO15765_WFT_MAX:
    case CP::ISO15765_PAD_VALUE:
      return 0xFF;
    default:
      return kAnyWord;
  }
}

// Only these three values pass, so the 0 a pin-switched channel starts with can never be set back
// once a pair is chosen.
bool IsValidPinPair(uint32_t value) { return value == 0x030B || value == 0x060E || value == 0x0C0D; }

}  // namespace

ChannelConfig::ChannelConfig(ProtocolKind kind, uint32_t protocol, uint32_t baudRate, bool logical,
                             bool pinSwitched)
    : kind_(kind), protocol_(protocol) {
  // Every channel, logical or physical, has LOOPBACK, starting at 0 (off).
  Add(values_, {{CP::LOOPBACK, 0}});
  // A logical channel has no DATA_RATE, so getting or setting it there returns
  // ERR_IOCTL_PARAM_ID_NOT_SUPPORTED.
  if (!logical) Add(values_, {{CP::DATA_RATE, baudRate}});
  if (kind == ProtocolKind::J1850) Add(values_, {{CP::NODE_ADDRESS, 0xF1}, {CP::NETWORK_LINE, 0}});
  if (kind == ProtocolKind::Iso9141 || kind == ProtocolKind::Iso14230) {
    Add(values_, {{CP::P1_MIN, 0},    {CP::P1_MAX, 40},   {CP::P2_MIN, 50},   {CP::P2_MAX, 100},
                  {CP::P3_MIN, 110},  {CP::P3_MAX, 10000}, {CP::P4_MIN, 10},  {CP::P4_MAX, 40},
                  {CP::W0_MIN, 300},  {CP::W1_MAX, 300},  {CP::W2_MAX, 20},   {CP::W3_MAX, 20},
                  {CP::W4_MIN, 25},   {CP::W5_MIN, 300},  {CP::W1_MIN, 60},   {CP::W2_MIN, 5},
                  {CP::W3_MIN, 0},    {CP::W4_MAX, 50},   {CP::TIDLE, 300},   {CP::TINIL, 25},
                  {CP::TWUP, 50},     {CP::PARITY, 0},    {CP::DATA_BITS, 0}, {CP::FIVE_BAUD_MOD, 0}});
  }
  if (kind == ProtocolKind::Sci) {
    Add(values_, {{CP::T1_MAX, 20}, {CP::T2_MAX, 100}, {CP::T3_MAX, 50}, {CP::T4_MAX, 20}, {CP::T5_MAX, 100}});
  }
  // Bit timing and echo exist only on physical CAN and ISO 15765 channels; a logical channel lacks
  // them.
  if ((kind == ProtocolKind::Can || kind == ProtocolKind::Iso15765) && !logical) {
    Add(values_, {{CP::BIT_SAMPLE_POINT, 80}, {CP::SYNC_JUMP_WIDTH, 15}, {CP::ECHO_PHYSICAL_CHANNEL_TX, 0}});
  }
  // These apply to logical and physical ISO 15765 channels alike; BS_TX and STMIN_TX start at
  // 0xFFFF.
  if (kind == ProtocolKind::Iso15765) {
    Add(values_, {{CP::ISO15765_BS, 0},     {CP::ISO15765_STMIN, 0},  {CP::BS_TX, 0xFFFF},
                  {CP::STMIN_TX, 0xFFFF},   {CP::ISO15765_WFT_MAX, 0}, {CP::ISO15765_PAD_VALUE, 0},
                  {CP::N_AS_MAX, 1000},     {CP::N_AR_MAX, 1000},      {CP::N_BS_MAX, 1000},
                  {CP::N_BR_MIN, 0},        {CP::N_CR_MAX, 1000},      {CP::N_CS_MIN, 0}});
  }
  // Starting at 0 makes PinsSelected false, so a pin-switched channel sends nothing until pins are
  // set.
  if (pinSwitched) Add(values_, {{CP::J1962_PINS, 0}});
}

Status ChannelConfig::Get(uint32_t parameter, uint32_t& value) const {
  const auto it = values_.find(parameter);
  // A parameter the protocol lacks is refused the same way on get and set, and value is left
  // untouched.
  if (it == values_.end()) return Status::ERR_IOCTL_PARAM_ID_NOT_SUPPORTED;
  value = it->second;
  return Status::STATUS_NOERROR;
}

Status ChannelConfig::Set(uint32_t parameter, uint32_t value) {
  const auto it = values_.find(parameter);
  if (it == values_.end()) return Status::ERR_IOCTL_PARAM_ID_NOT_SUPPORTED;
  // The default rule is 0 to MaxValue, e.g. PARITY 3 is refused since its maximum is 2.
  bool valid = value <= MaxValue(parameter);
  // For DATA_RATE the range check is replaced by the protocol's rate list, so on CAN 500000 passes
  // but 0 is refused even though other parameters accept 0.
  if (parameter == ParamId(CP::DATA_RATE)) valid = SupportsBaudRate(kind_, protocol_, value);
  if (parameter == ParamId(CP::J1962_PINS)) valid = IsValidPinPair(value);
  if ((parameter == ParamId(CP::BS_TX) || parameter == ParamId(CP::STMIN_TX)) && value == 0xFFFF) valid = true;
  if (!valid) return Status::ERR_IOCTL_VALUE_NOT_SUPPORTED;
  // Only reached when valid, so a refused value leaves the old one in place.
  it->second = value;
  return Status::STATUS_NOERROR;
}

uint32_t ChannelConfig::Value(uint32_t parameter) const {
  const auto it = values_.find(parameter);
  // A missing parameter reads as 0, so Loopback and PinsSelected see an absent parameter as off;
  // only Get tells absent from zero.
  return it == values_.end() ? 0 : it->second;
}

bool ChannelConfig::SupportsBaudRate(ProtocolKind kind, uint32_t protocol, uint32_t baudRate) {
  const auto oneOf = [baudRate](std::initializer_list<uint32_t> rates) {
    return std::find(rates.begin(), rates.end(), baudRate) != rates.end();
  };
  switch (kind) {
    case ProtocolKind::Can:
    case ProtocolKind::Iso15765:
      return oneOf({33333, 50000, 83333, 100000, 125000, 250000, 500000, 800000, 1000000});
    case ProtocolKind::Iso9141:
    case ProtocolKind::Iso14230:
      return oneOf({4800, 9600, 10000, 10400, 10417, 15625, 19200});
    case ProtocolKind::J1850:
      // J1850PWM accepts 41600 and 83300; any other J1850 protocol accepts 10400 and 41600.
      return protocol == SimJ2534::Protocol::J1850PWM ? oneOf({41600, 83300}) : oneOf({10400, 41600});
    case ProtocolKind::Sci:
      return oneOf({7812, 62500});
    // Other kinds support no rate at all, so setting DATA_RATE on them is always refused.
    default:
      return false;
  }
}

}  // namespace Sim
