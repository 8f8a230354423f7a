/*
 * Turns enumeration values into text by searching a (value, name) table. Plain enumerations accept
 * only an exact match. Flag sets are first tried as an exact match and then split greedily into
 * member bits.
 */
#include "j2534/EnumText.h"

#include <algorithm>
#include <vector>

namespace Velmar::J2534 {

std::string PlainEnumText(int32_t value, std::span<const EnumMember> members) {
  for (const EnumMember& member : members) {
    if (member.Value == value) return std::string(member.Name);
  }
  return std::to_string(value);
}

std::string FlagSetText(int32_t value, std::span<const EnumMember> members) {
  for (const EnumMember& member : members) {
    if (member.Value == value) return std::string(member.Name);
  }
  // The zero member, when the table has one, was already matched by the loop above.
  if (value == 0) return "0";  // a flag set without a zero member

  // Sorting from highest to lowest lets a member that covers several bits claim them before the
  // single-bit members it contains.
  std::vector<EnumMember> byValue(members.begin(), members.end());
  std::sort(byValue.begin(), byValue.end(),
            [](const EnumMember& a, const EnumMember& b) { return a.Value > b.Value; });

  const uint32_t all = static_cast<uint32_t>(value);
  uint32_t remaining = all;
  std::vector<std::string_view> taken;
  for (const EnumMember& member : byValue) {
    const uint32_t bits = static_cast<uint32_t>(member.Value);
    // After the descending sort, every member from here on is zero or negative and covers no bits
    // of its own, so the walk can stop.
    if (member.Value <= 0) break;
    if ((remaining & bits) == bits) {
      remaining &= ~bits;
      taken.push_back(member.Name);
    }
  }
  // One uncovered bit turns the whole value into its signed decimal rather than a partial list of
  // names.
  if (remaining != 0) return std::to_string(value);

  std::string text;
  // The names were taken highest first, so walking them in reverse gives lowest first: taken
  // [0x800, 0x100] prints as "0x100 name, 0x800 name".
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    if (!text.empty()) text += ", ";
    text += *it;
  }
  return text;
}

}  // namespace Velmar::J2534
