/*
 * Formats the three optional version texts. ToString shows an absent one as N/A, while the stream
 * writes it as an empty text, so an absent text and an empty one look the same to whoever reads
 * the stream.
 */
#include "j2534/PassThruVersion.h"

#include "j2534/StreamEncoding.h"

namespace Velmar::J2534 {
namespace {
std::string_view OrNotAvailable(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view("N/A");
}
std::string_view OrEmpty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}
}  // namespace

std::string PassThruVersion::ToString() const {
  std::string text = "FW: ";
  text += OrNotAvailable(FirmwareVersion);
  text += ", Dll: ";
  text += OrNotAvailable(DllVersion);
  text += ", Api: ";
  text += OrNotAvailable(ApiVersion);
  return text;
}

void PassThruVersion::WriteToStream(ByteStream& stream) const {
  StreamEncoding::WriteString(stream, OrEmpty(FirmwareVersion));
  StreamEncoding::WriteString(stream, OrEmpty(DllVersion));
  StreamEncoding::WriteString(stream, OrEmpty(ApiVersion));
}

}  // namespace Velmar::J2534
