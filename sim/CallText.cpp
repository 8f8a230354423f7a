// Text forms of the call log.
#include "CallText.h"

#include <cstdio>

#include "J2534Status.h"
#include "SimJ2534.h"

namespace Sim::CallText {

std::string Hex(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  // Each byte takes at most three characters (two digits and a blank), so this reserve covers the
  // whole text without regrowth.
  text.reserve(bytes.size() * 3);
  for (uint8_t b : bytes) {
    // The blank goes before every byte but the first, so there is no trailing blank and an empty
    // span gives an empty string.
    if (!text.empty()) text += ' ';
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  }
  return text;
}

std::string Hex32(uint32_t value) {
  char buffer[16];
  // %X prints no leading zeros, so 8 becomes "0x8" and 0x40 becomes "0x40"; the longest form,
  // "0xFFFFFFFF", needs 11 of the 16 bytes.
  std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(value));
  return buffer;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    // Testing the unsigned value makes bytes from 0x80 up reach the escape branch instead of
    // counting as negative chars.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
      quoted += buffer;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string TxMessage(const Message& message) {
  return "{proto=" + std::to_string(message.ProtocolId) + " tx=" + Hex32(message.TxFlags) + " data=" + Hex(message.Data) + "}";
}

std::string RxMessage(const Message& message) {
  return "{proto=" + std::to_string(message.ProtocolId) + " rx=" + Hex32(message.RxStatus) + " tx=" +
         Hex32(message.TxFlags) + " extra=" + std::to_string(message.ExtraDataIndex) + " data=" + Hex(message.Data) + "}";
}

std::string RxMessages(std::span<const Message> messages) {
  std::string text = "[";
  for (const Message& message : messages) {
    // A size above 1 means something follows the opening bracket, so ", " goes before every
    // message but the first.
    if (text.size() > 1) text += ", ";
    text += RxMessage(message);
  }
  return text + "]";
}

std::string ConfigList(const std::vector<std::pair<uint32_t, uint32_t>>& parameters) {
  std::string text = "[";
  for (const auto& [parameter, value] : parameters) {
    if (text.size() > 1) text += ", ";
    std::string name = std::to_string(parameter);
    // Ids absent from the member table keep their decimal number, e.g. an unknown id 200 is
    // written "200=...".
    for (const auto& member : Velmar::J2534::kConfigParameterMembers) {
      if (static_cast<uint32_t>(member.Value) == parameter) name = std::string(member.Name);
    }
    text += name + "=" + std::to_string(value);
  }
  return text + "]";
}

std::string NumberList(std::span<const uint32_t> values) {
  std::string text;
  for (uint32_t value : values) {
    if (!text.empty()) text += ',';
    text += std::to_string(value);
  }
  return text;
}

namespace {

namespace I = SimJ2534::Ioctl;

constexpr std::pair<uint32_t, std::string_view> kIoctlNames[] = {
    {I::GET_CONFIG, "GET_CONFIG"},
    {I::SET_CONFIG, "SET_CONFIG"},
    {I::READ_VBATT, "READ_VBATT"},
    {I::FIVE_BAUD_INIT, "FIVE_BAUD_INIT"},
    {I::FAST_INIT, "FAST_INIT"},
    {I::CLEAR_TX_BUFFER, "CLEAR_TX_BUFFER"},
    {I::CLEAR_RX_BUFFER, "CLEAR_RX_BUFFER"},
    {I::CLEAR_PERIODIC_MSGS, "CLEAR_PERIODIC_MSGS"},
    {I::CLEAR_MSG_FILTERS, "CLEAR_MSG_FILTERS"},
    {I::CLEAR_FUNCT_MSG_LOOKUP_TABLE, "CLEAR_FUNCT_MSG_LOOKUP_TABLE"},
    {I::ADD_TO_FUNCT_MSG_LOOKUP_TABLE, "ADD_TO_FUNCT_MSG_LOOKUP_TABLE"},
    {I::DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE, "DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE"},
};

constexpr std::string_view kPinVoltage = "READ_PIN_VOLTAGE";

}  // namespace

std::string IoctlName(ApiVersion version, uint32_t ioctl) {
  // READ_VBATT and READ_PIN_VOLTAGE share one id, and the table holds only the 04.04 name, so the
  // 05.00 name has to be chosen before the lookup.
  if (ioctl == I::READ_VBATT && version == ApiVersion::V0500) return std::string(kPinVoltage);
  for (const auto& [id, name] : kIoctlNames) {
    if (id == ioctl) return std::string(name);
  }
  // Ids outside the table fall back to their hex form, so an unknown control still logs as
  // something IoctlByName will not resolve.
  return Hex32(ioctl);
}

std::optional<uint32_t> IoctlByName(std::string_view name) {
  // Accepting both names lets a name produced by IoctlName in either build be turned back into its
  // id.
  if (name == kPinVoltage) return I::READ_VBATT;
  for (const auto& [id, known] : kIoctlNames) {
    if (known == name) return id;
  }
  return std::nullopt;
}

}  // namespace Sim::CallText
