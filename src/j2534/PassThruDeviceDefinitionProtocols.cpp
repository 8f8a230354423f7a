#include "j2534/PassThruDeviceDefinitionProtocols.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "platform/IntegerText.h"
#include "platform/XmlDocument.h"

namespace Velmar::J2534 {

namespace {

// The characters that count as white space in Unicode: the separators (Zs, Zl, Zp) and the
// controls tab to carriage return and next line.
bool IsUnicodeWhitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 sequence of the given length at p (the text comes from the XML reader and is
// valid UTF-8).
char32_t DecodeUtf8(const unsigned char* p, size_t length) {
  if (length == 1) return p[0];
  char32_t c = p[0] & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
  return c;
}

size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

std::string_view TrimUnicodeWhitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end) {
    const size_t length = std::min(SequenceLength(bytes[begin]), end - begin);
    if (!IsUnicodeWhitespace(DecodeUtf8(bytes + begin, length))) break;
    begin += length;
  }
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (bytes[start] & 0xC0) == 0x80) --start;
    if (!IsUnicodeWhitespace(DecodeUtf8(bytes + start, end - start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

PassThruDeviceDefinitionProtocols PassThruDeviceDefinitionProtocols::FromXml(const Platform::XmlElement* element) {
  PassThruDeviceDefinitionProtocols protocols;
  if (element == nullptr) return protocols;
  for (const auto& child : element->Children()) {
    // The name test matches elements in no namespace only: a document in a default namespace
    // has no Protocol elements.
    if (child->LocalName() != "Protocol" || !child->NamespaceUri().empty()) continue;
    const std::string* name = child->Attribute("name");
    // Empty before trimming: a name of white space alone is kept, under the empty name.
    if (name == nullptr || name->empty()) continue;
    const std::string* countText = child->Attribute("count");
    int32_t count = 0;
    if (countText == nullptr || Platform::IntegerText::ParseInt32(*countText, count) != Platform::IntegerText::Result::Ok) {
      continue;
    }
    protocols.table_[std::string(TrimUnicodeWhitespace(*name))] = count;
  }
  return protocols;
}

}  // namespace Velmar::J2534
