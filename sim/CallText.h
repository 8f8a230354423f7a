// Text forms of call arguments and results for the call log: messages, byte strings, quoted
// texts, configuration lists and I/O control names, in one fixed format that tests compare.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ApiVersion.h"
#include "Message.h"

namespace Sim::CallText {

// "00 00 07 E8": upper-case hex pairs separated by blanks.
std::string Hex(std::span<const uint8_t> bytes);
// "0x1F"
std::string Hex32(uint32_t value);
// A text in double quotes; quotes, backslashes and unprintable bytes escaped.
std::string Quoted(std::string_view text);
// A message handed to the library: "{proto=6 tx=0x40 data=00 00 07 E0 3E 00}".
std::string TxMessage(const Message& message);
// A message the library hands back: "{proto=6 rx=0x8 tx=0x40 extra=4 data=00 00 07 E0}".
std::string RxMessage(const Message& message);
// "[{...}, {...}]"
std::string RxMessages(std::span<const Message> messages);
// "[DATA_RATE=500000, LOOPBACK=1]": parameter names where the id has one, else the number.
std::string ConfigList(const std::vector<std::pair<uint32_t, uint32_t>>& parameters);
// "6,14"
std::string NumberList(std::span<const uint32_t> values);
// The I/O control's name ("READ_VBATT" on 04.04, "READ_PIN_VOLTAGE" on 05.00), or its hex value.
std::string IoctlName(ApiVersion version, uint32_t ioctl);
// The I/O control id of a name (both names of 0x03 are known).
std::optional<uint32_t> IoctlByName(std::string_view name);

}  // namespace Sim::CallText
