// Fuzz target for everything a client's bytes reach before a device is called: the frames are
// read from the input one after another as the command loop reads them, and every argument
// reader runs on each payload and on the raw input. The system's own error kinds are answers;
// anything else that escapes (another exception, a sanitizer report, a broken property below)
// is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "j2534/Exception.h"
#include "j2534/MemoryStream.h"
#include "proxy/CommandArgs.h"
#include "proxy/CommandPacket.h"
#include "proxy/J2534ProxyException.h"
#include "proxy/PassThruConfigArray.h"

namespace {

using namespace Velmar::J2534;
using namespace Velmar::J2534::Proxy;

// A broken property names itself in the crash report.
#define CHECK(property)                                                        \
  do {                                                                         \
    if (!(property)) {                                                         \
      std::fprintf(stderr, "property broken at line %d: %s\n", __LINE__, #property); \
      std::abort();                                                            \
    }                                                                          \
  } while (false)

uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// What one CommandPacket::Read must do with the bytes, worked out from the frame layout alone.
struct Expected {
  enum { Packet, None, EndOfStream, TooLong } outcome;
  size_t consumed;
};

Expected Frame(std::span<const uint8_t> b) {
  if (b.empty()) return {Expected::None, 0};
  if (b[0] != 0xFE) return {Expected::None, 1};
  if (b.size() < 9) return {Expected::EndOfStream, b.size()};
  if (~Le32(b, 5) != Le32(b, 1)) return {Expected::None, 9};
  if (b.size() < 13) return {Expected::EndOfStream, b.size()};
  const auto length = static_cast<int32_t>(Le32(b, 9));
  if (length > Packet::MaxPayloadLength) return {Expected::TooLong, 13};
  const size_t end = 13 + static_cast<size_t>(length > 0 ? length : 0);
  if (b.size() < end) return {Expected::EndOfStream, b.size()};
  if (b.size() == end) return {Expected::None, end};
  return {b[end] == 0x21 ? Expected::Packet : Expected::None, end + 1};
}

using Reader = void (*)(CommandPacket&);

const Reader kReaders[] = {
    [](CommandPacket& c) { ReadChannelIdArg(c); },
    [](CommandPacket& c) { ClearRxBufferArgs::Read(c); },
    [](CommandPacket& c) { ConnectArgs::Read(c); },
    [](CommandPacket& c) { LogicalConnectArgs::Read(c); },
    [](CommandPacket& c) { WriteMessageArgs::Read(c); },
    [](CommandPacket& c) { ReadMessagesArgs::Read(c); },
    [](CommandPacket& c) { StartMessageFilterArgs::Read(c); },
    [](CommandPacket& c) { ChannelItemArgs::Read(c); },
    [](CommandPacket& c) { ReadConfigurationArgs::Read(c); },
    [](CommandPacket& c) { FiveBaudInitArgs::Read(c); },
    [](CommandPacket& c) { FastInitArgs::Read(c); },
    [](CommandPacket& c) { FunctionalAddressArgs::Read(c); },
    [](CommandPacket& c) { StartPeriodicMessageArgs::Read(c); },
    [](CommandPacket& c) {
      // The configuration array must read back as it was written.
      const SetConfigurationArgs args = SetConfigurationArgs::Read(c);
      MemoryStream out;
      WritePassThruConfigArray(out, args.Parameters);
      const auto back = ReadPassThruConfigArray(out);
      CHECK(back && back->size() == args.Parameters.size() && out.Remaining() == 0);
      for (size_t i = 0; i < back->size(); ++i) {
        CHECK((*back)[i].Parameter == args.Parameters[i].Parameter && (*back)[i].Value == args.Parameters[i].Value);
      }
    },
};

void ReadEveryArgument(std::span<const uint8_t> payload) {
  for (Reader read : kReaders) {
    CommandPacket command(PassThruDeviceOpCode::None, MemoryStream(payload));
    try {
      read(command);
    } catch (const Exception&) {
      // A refused payload: the dispatcher answers it with an error response.
    }
  }
  MemoryStream raw(payload);
  try {
    ReadPassThruConfigArray(raw);
  } catch (const Exception&) {
  }
}

// A packet read back must write out as the frame it came from (a negative length as 0).
void CheckRoundTrip(CommandPacket& command, std::span<const uint8_t> frame) {
  const int32_t length = static_cast<int32_t>(Le32(frame, 9));
  if (MemoryStream* payload = command.InputPayload()) command.OutputPayload().Write(payload->Bytes());
  MemoryStream out;
  command.WriteTo(out);
  if (length >= 0) {
    CHECK(std::equal(out.Bytes().begin(), out.Bytes().end(), frame.begin(), frame.end()));
  } else {
    CHECK(out.Bytes().size() == 14);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  MemoryStream stream(input);
  while (stream.Remaining() > 0) {
    const size_t start = stream.Position();
    const Expected expected = Frame(input.subspan(start));
    std::optional<CommandPacket> command;
    try {
      command = CommandPacket::Read(stream);
      CHECK(command ? expected.outcome == Expected::Packet : expected.outcome == Expected::None);
    } catch (const J2534ProxyException&) {
      CHECK(expected.outcome == Expected::TooLong);
    } catch (const EndOfStreamException&) {
      CHECK(expected.outcome == Expected::EndOfStream);
    }
    CHECK(stream.Position() - start == expected.consumed);
    if (command) {
      if (MemoryStream* payload = command->InputPayload()) ReadEveryArgument(payload->Bytes());
      CheckRoundTrip(*command, input.subspan(start, expected.consumed));
    }
  }
  ReadEveryArgument(input);
  return 0;
}
