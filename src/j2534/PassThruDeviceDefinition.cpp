/*
 * Builds a PassThruDeviceDefinition from an XML stream. It reads the whole stream into memory,
 * parses it, and requires the root element to be Device. It then copies the text of the child
 * elements into the definition's fields. A wrong root or a missing required element raises
 * NullReferenceException, parse failures become XmlException, and integer fields raise
 * OverflowException or FormatException.
 */
#include "j2534/PassThruDeviceDefinition.h"

#include <cstdint>
#include <span>
#include <vector>

#include "j2534/Exception.h"
#include "platform/IntegerText.h"
#include "platform/XmlDocument.h"

namespace Velmar::J2534 {

namespace {

using Platform::XmlElement;

constexpr std::string_view kFormatMessage = "Input string was not in a correct format.";
constexpr std::string_view kInt32RangeMessage = "Value was either too large or too small for an Int32.";

// Reads 4096-byte chunks until Read returns 0, so a stream of 10000 bytes takes three filled reads
// and one empty one.
std::vector<uint8_t> ReadToEnd(ByteStream& stream) {
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (size_t count; (count = stream.Read(buffer)) != 0;) {
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  return bytes;
}

Platform::XmlDocument ParseDocument(std::span<const uint8_t> bytes) {
  try {
    return Platform::XmlDocument::Parse(bytes);
  } catch (const Platform::XmlParseError& error) {
    // The parser's message is kept in the rethrown XmlException.
    throw XmlException(error.what());
  }
}

[[noreturn]] void ThrowNullReference() { throw NullReferenceException(std::string(kNullReferenceMessage)); }

std::string RequiredText(const XmlElement& device, std::string_view name) {
  const XmlElement* element = device.FirstChild(name);
  if (element == nullptr) ThrowNullReference();
  return element->Text();
}

}  // namespace

PassThruDeviceDefinition PassThruDeviceDefinition::FromXml(ByteStream* stream) {
  if (stream == nullptr) ThrowNullReference();
  const Platform::XmlDocument document = ParseDocument(ReadToEnd(*stream));
  const XmlElement& device = document.Root();
  // A wrong root is reported the same way as a missing element.
  if (device.Name() != "Device") ThrowNullReference();

  PassThruDeviceDefinition definition;
  definition.vendor_ = RequiredText(device, "Vendor");
  definition.name_ = RequiredText(device, "Name");
  definition.configApplication_ = RequiredText(device, "ConfigApplication");
  definition.functionLibrary_ = RequiredText(device, "FunctionLibrary");
  // DeviceApiNameDesignation is the only optional child; when it is absent, the field keeps its
  // default.
  if (const XmlElement* designation = device.FirstChild("DeviceApiNameDesignation")) {
    definition.deviceApiNameDesignation_ = designation->Text();
  }
  // The parsed Int32 is cast to the enum without checking that it names a member.
  definition.j2534Version_ = static_cast<::Velmar::J2534::J2534Version>(ParseIntElement(device.FirstChild("J2534Version")));
  definition.j2534PlatformTarget_ = ParseIntElement(device.FirstChild("J2534PlatformTarget"));
  definition.protocols_ = PassThruDeviceDefinitionProtocols::FromXml(device.FirstChild("Protocols"));
  return definition;
}

int32_t PassThruDeviceDefinition::ParseIntElement(const XmlElement* element) {
  if (element == nullptr) ThrowNullReference();
  int32_t value = 0;
  // For "99999999999" the result is OutOfRange and OverflowException is thrown; for "abc" it is
  // NotAnInteger, which breaks out and reaches FormatException.
  switch (Platform::IntegerText::ParseInt32(element->Text(), value)) {
    case Platform::IntegerText::Result::Ok:
      return value;
    case Platform::IntegerText::Result::OutOfRange:
      throw OverflowException(std::string(kInt32RangeMessage));
    case Platform::IntegerText::Result::NotAnInteger:
      break;
  }
  throw FormatException(std::string(kFormatMessage));
}

}  // namespace Velmar::J2534
