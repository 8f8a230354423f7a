// tarvik32-client: a short session against a running proxy, as an example of the protocol.
//
//   tarvik32-client [-port N] DEFINITION.xml
//
// It sends the device definition, opens the device, prints its versions and the battery
// voltage, opens an ISO 15765 channel to the ECU at 0x7E0, asks for the vehicle identification
// number (22 F1 90), prints the reply and closes the session.
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ProxyClient.h"

using Tarvik32Client::Messages;
using Tarvik32Client::PayloadWriter;
using Tarvik32Client::ProxyClient;
using Tarvik32Client::Response;

namespace {

enum : int32_t { kLoadFromXml = 1, kOpen = 2, kClose = 3, kConnect = 4, kLogicalConnect = 6, kReadVersion = 8 };
enum : int32_t { kWriteMessage = 9, kReadMessages = 10, kStartMessageFilter = 11, kReadBatteryVoltage = 18 };
constexpr int32_t kIso15765 = 6;

std::string Describe(const Response& response) {
  if (response.Status == 1) return "ok";
  if (response.Status == 2) return "answered no";
  if (response.Status == 3) return "J2534 error " + std::to_string(response.DeviceErrorCode()) + ": " + response.ErrorMessage();
  return "error: " + response.ErrorMessage();
}

// Fails the session with the response's description unless it succeeded.
const Response& Require(const Response& response, const char* what) {
  if (response.Status != 1) throw std::runtime_error(std::string(what) + ": " + Describe(response));
  return response;
}

std::string Text(const std::vector<uint8_t>& payload, size_t& offset) {
  const Response field{0, 1, std::vector<uint8_t>(payload.begin() + static_cast<ptrdiff_t>(offset), payload.end()), {}};
  const int32_t size = field.Value();
  std::string text(payload.begin() + static_cast<ptrdiff_t>(offset + 4),
                   payload.begin() + static_cast<ptrdiff_t>(offset + 4 + static_cast<size_t>(size)));
  offset += 4 + static_cast<size_t>(size);
  return text;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char digits[4];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", b);
    text += digits;
  }
  return text;
}

// The bytes of a file, or none when it cannot be opened or read. A folder opens on POSIX systems
// and fails in the read: the stream then stops with its bad bit set.
std::optional<std::vector<uint8_t>> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes;
  char chunk[4096];
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) bytes.insert(bytes.end(), chunk, chunk + file.gcount());
  if (!file.is_open() || file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t port = 52534;
  std::string definitionPath;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-port" && i + 1 < argc) {
      port = std::stoi(argv[++i]);
    } else {
      definitionPath = argument;
    }
  }
  if (definitionPath.empty()) {
    std::fprintf(stderr, "usage: tarvik32-client [-port N] DEFINITION.xml\n");
    return 2;
  }
  const std::optional<std::vector<uint8_t>> content = ReadFile(definitionPath);
  if (!content) {
    std::fprintf(stderr, "cannot read %s\n", definitionPath.c_str());
    return 2;
  }
  const std::vector<uint8_t>& definition = *content;
  const bool version500 = std::string(definition.begin(), definition.end()).find("<J2534Version>1<") != std::string::npos;

  try {
    ProxyClient client(port);
    Require(client.Call(kLoadFromXml, definition), "LoadFromXml");
    Require(client.Call(kOpen), "Open");

    const Response version = Require(client.Call(kReadVersion), "ReadVersion");
    size_t offset = 0;
    const std::string firmware = Text(version.Payload, offset);
    const std::string library = Text(version.Payload, offset);
    const std::string api = Text(version.Payload, offset);
    std::printf("firmware %s, library %s, API %s\n", firmware.c_str(), library.c_str(), api.c_str());
    const Response voltage = Require(client.Call(kReadBatteryVoltage), "ReadBatteryVoltage");
    std::printf("battery %.3f V\n", voltage.Value() / 1000.0);

    const int32_t channel =
        Require(client.Call(kConnect, PayloadWriter().Int32(kIso15765).Int32(0).Int32(500000).Data()), "Connect").Value();
    std::vector<int32_t> logical;
    if (version500) {
      // API 05.00: ISO 15765 runs on a logical channel with the two addresses.
      PayloadWriter descriptor;
      descriptor.Int32(channel).Int32(0).Int32(0).Int32(0);
      descriptor.Bytes(std::vector<uint8_t>{0, 0, 0x07, 0xE0, 0}).Bytes(std::vector<uint8_t>{0, 0, 0x07, 0xE8, 0});
      logical.push_back(Require(client.Call(kLogicalConnect, descriptor.Data()), "LogicalConnect").Value());
    } else {
      // API 04.04: a flow-control filter for the ECU's replies.
      PayloadWriter filter;
      filter.Int32(channel).Int32(3).Byte(1);
      filter.TxMessage(kIso15765, 0, 0, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF});
      filter.TxMessage(kIso15765, 0, 0, std::vector<uint8_t>{0, 0, 0x07, 0xE8});
      filter.TxMessage(kIso15765, 0, 0, std::vector<uint8_t>{0, 0, 0x07, 0xE0});
      Require(client.Call(kStartMessageFilter, filter.Data()), "StartMessageFilter");
    }

    PayloadWriter request;
    request.Target(channel, logical).TxMessage(kIso15765, 0, 4, std::vector<uint8_t>{0, 0, 0x07, 0xE0, 0x22, 0xF1, 0x90});
    request.Int32(1000).Int32(0);
    Require(client.Call(kWriteMessage, request.Data()), "WriteMessage");
    PayloadWriter read;
    read.Target(channel, logical).Int32(kIso15765).Int32(1000).Int32(1);
    const Messages replies = ProxyClient::DecodeMessages(Require(client.Call(kReadMessages, read.Data()), "ReadMessages").Payload);
    std::printf("%zu reply(ies) in %d us\n", replies.Items.size(), replies.ElapsedMicroseconds);
    for (const auto& message : replies.Items) std::printf("  %s\n", Hex(message.Data).c_str());

    client.Send(kClose);
    client.WaitClosed(5000);
    std::printf("closed\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "session failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
