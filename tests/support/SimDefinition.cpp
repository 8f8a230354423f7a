/*
 * Builds the device XML that LoadFromXml takes, with FunctionLibrary set to the path of this
 * build's simulated library for the given API.
 */
#include "SimDefinition.h"

namespace TestSupport {

std::string SimDefinitionXml(SimApi api, const std::optional<std::string>& deviceName) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Device>\n";
  xml += "  <Vendor>Tarvik test tooling</Vendor>\n";
  xml += "  <Name>Simulated device</Name>\n";
  xml += "  <ConfigApplication></ConfigApplication>\n";
  xml += "  <FunctionLibrary>" + SimLibrary::Path(api) + "</FunctionLibrary>\n";
  if (deviceName) xml += "  <DeviceApiNameDesignation>" + *deviceName + "</DeviceApiNameDesignation>\n";
  // J2534Version is 0 for 04.04 and 1 for any other API.
  xml += std::string("  <J2534Version>") + (api == SimApi::V0404 ? "0" : "1") + "</J2534Version>\n";
  xml += "  <J2534PlatformTarget>0</J2534PlatformTarget>\n";
  xml += "  <Protocols><Protocol name=\"ISO15765\" count=\"1\"/></Protocols>\n</Device>\n";
  return xml;
}

// Copies each char as one byte, with no terminator.
std::vector<uint8_t> Utf8Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace TestSupport
