// Every opcode through the server against the simulated library, one row per outcome: the
// command's payload, what the library is made to answer, the exact response on the wire and the
// library calls that the command made, with their arguments, in order.
//
// The rows run in order in one session per API version (the Open rows before the device is
// open, Close last). Before each row the library is reset and given the row's answer; every
// call is answered by a forced outcome, so no row depends on what an earlier one left behind.
// The values are chosen so that a swapped, dropped or shifted field shows: device 101, channel
// 29, logical channels 57 and 61, filter 59, periodic message 71, key bytes 08 94, baud rate
// 10417, interval 1234.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ApiParamName.h"
#include "HexBytes.h"
#include "ProxyClient.h"
#include "ServerTestSupport.h"
#include "SessionSteps.h"
#include "SimDefinition.h"
#include "SimLibrary.h"

namespace Velmar::J2534::Proxy::Server {
namespace {

using namespace std::chrono_literals;
using namespace TestSupport;
using Tarvik32Client::PayloadWriter;
using Tarvik32Client::ProxyClient;
using Lines = std::vector<std::string>;

// Formats an int32 as its four little-endian bytes in hex, lowest first, the order the frames use.
// For example, 10417 (0x28B1) gives B1 28 00 00, and -1 gives FF FF FF FF through the unsigned
// cast.
std::string Int32Hex(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  const uint8_t bytes[] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                           static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  return ToHex(bytes);
}

// A length-prefixed text as it travels in a payload: "F1" gives 02 00 00 00 46 31, as in the
// ReadVersion row.
std::string TextHex(std::string_view text) {
  return Int32Hex(static_cast<int32_t>(text.size())) + " " + ToHex(Ascii(text));
}

// The response a row expects: status and payload as hex pairs, "??" for a byte that is not
// fixed (the elapsed time of a read). Status 0: no response, the connection is closed.
struct Reply {
  // 1 is success, 2 the device said no, 3 a J2534 error, 4 a general error and 0 no response at
  // all. ExpectedFrame writes this value as the frame's status field.
  int32_t Status;
  // Hex pairs in any spacing, since HexPairs ignores spaces, so fields can be grouped as in
  // receivedHex.
  std::string Payload;
};

Reply Ok(std::string payload = "") { return {1, std::move(payload)}; }
Reply No() { return {2, ""}; }
// The J2534 error code as int32, followed by the error text with its length; code 14 gives 0E 00
// 00 00 and then the text.
Reply DeviceError(int32_t code, std::string_view text) { return {3, Int32Hex(code) + " " + TextHex(text)}; }
// A single byte, 01 when flag is nonzero and 00 otherwise, then the text; only the refused second
// definition sets the flag.
Reply GeneralError(std::string_view text, int flag = 0) { return {4, (flag ? "01 " : "00 ") + TextHex(text)}; }
// Status 0 makes the test send without waiting for a reply and expect the connection to close
// instead.
Reply NoResponse() { return {0, ""}; }

std::vector<std::string> HexPairs(std::string_view hex) {
  std::vector<std::string> pairs;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) pairs.push_back(digits.substr(i, 2));
  return pairs;
}

// The whole frame the row expects, as hex pairs.
std::vector<std::string> ExpectedFrame(int32_t opcode, const Reply& reply) {
  const std::vector<std::string> payload = HexPairs(reply.Payload);
  // Follows the response layout: FE, opcode, its complement, status, payload length, payload, 21.
  // For Ok() on opcode 2 that is 18 pairs ending 00 00 00 00 21.
  return HexPairs("FE " + Int32Hex(opcode) + Int32Hex(~opcode) + Int32Hex(reply.Status) +
                  Int32Hex(static_cast<int32_t>(payload.size())) + reply.Payload + "21");
}

// The frame received, with the bytes the expectation leaves open shown as "??".
std::vector<std::string> Masked(const std::vector<uint8_t>& frame, const std::vector<std::string>& expected) {
  std::vector<std::string> pairs = HexPairs(ToHex(frame));
  for (size_t i = 0; i < pairs.size() && i < expected.size(); ++i) {
    if (expected[i] == "??") pairs[i] = "??";
  }
  return pairs;
}

// Joins with single spaces so a failure prints both frames as readable hex rather than as vectors.
std::string Joined(const std::vector<std::string>& pairs) {
  std::string text;
  for (const std::string& pair : pairs) text += (text.empty() ? "" : " ") + pair;
  return text;
}

// Selects which sessions run a row: Both runs in each, and the others only in the session of that
// API version.
enum class Api { Both, V0404, V0500 };

struct CommandRow {
  // Names the row in the failure trace, after the opcode's name.
  const char* Outcome;
  Api Only;
  int32_t OpCode;
  // The command payload, sent as is; empty for commands that carry none.
  std::vector<uint8_t> Payload;
  std::string Answer;  // scenario statements applied to the library before the command
  Reply Expected;
  // The simulated library's log lines expected for this row, exactly and in order. The list is
  // empty when the server must refuse without calling the library.
  Lines Calls;
};

// Logical channel ids 57 and 61, given with channel 29 as a write or clear target. The rows expect
// the write queued on 57 and receive buffers cleared on both.
const std::vector<int32_t> kLogical = {57, 61};

// A transmit message of ISO 14230 (protocol 4) with a service-id offset of 3.
PayloadWriter& KLineMessage(PayloadWriter& writer, int32_t txFlags, std::string_view data) {
  // Every message in the rows goes through this, which is why each logged message shows proto=4.
  return writer.TxMessage(4, txFlags, 3, Hex(data));
}

// Builds the table for one session, and the rows run in the order listed. The first row sends
// definition to load the simulated library, the Open rows precede those using device 101, and
// Close comes last because it ends the connection without a response.
std::vector<CommandRow> Rows(const std::vector<uint8_t>& definition) {
  // Payloads too long to build inline, each written once and used by one or more rows.
  PayloadWriter write, writeLogical, writeClearing, writeClearingLogical, read, filter, filterV500, blockFilter,
      fastInit, periodic, badInterval;
  // Channel 29, the message, then 250 (the timeout the log shows) and 0. The clearing variants put
  // 3 in that last field, and their rows expect CLEAR_TX_BUFFER and CLEAR_RX_BUFFER before the
  // write.
  KLineMessage(write.Target(29), 0x200, "C1 33 F1 3E 01").Int32(250).Int32(0);
  // Given the logical channels, the same write is expected as PassThruQueueMsgs on 57, with no
  // timeout in the log.
  KLineMessage(writeLogical.Target(29, kLogical), 0x200, "C1 33 F1 3E 01").Int32(250).Int32(0);
  KLineMessage(writeClearing.Target(29), 0x200, "C1 33 F1 3E 01").Int32(250).Int32(3);
  KLineMessage(writeClearingLogical.Target(29, kLogical), 0x200, "C1 33 F1 3E 01").Int32(250).Int32(3);
  read.Target(29).Int32(4).Int32(0).Int32(1);
  // Channel 29, filter type 3, then a byte of 1 and three messages that the log shows as mask,
  // pattern and fc. With the byte 0 (filterV500 and blockFilter) only mask and pattern follow, and
  // the type-2 row logs fc=NULL.
  filter.Int32(29).Int32(3).Byte(1);
  KLineMessage(KLineMessage(KLineMessage(filter, 0, "FF FF"), 0, "83 F1"), 0, "80 33");
  filterV500.Int32(29).Int32(1).Byte(0);
  KLineMessage(KLineMessage(filterV500, 0, "FF FF"), 0, "83 F1");
  blockFilter.Int32(29).Int32(2).Byte(0);
  KLineMessage(KLineMessage(blockFilter, 0, "FF FF"), 0, "83 F1");
  // Channel 29 and the message that the FAST_INIT call receives as its input.
  KLineMessage(fastInit.Int32(29), 0, "C1 33 F1 81 66");
  // Interval 1234 reaches the library unchanged. badInterval's 4 is below 5 ms, so the server
  // refuses it with a general error naming timeInterval and makes no call.
  KLineMessage(periodic.Int32(29), 0, "C1 33 F1 3E 01").Int32(1234);
  KLineMessage(badInterval.Int32(29), 0, "C1 33 F1 3E 01").Int32(4);

  // The log form of the message that every write row sends.
  const std::string sent = "{proto=4 tx=0x200 data=C1 33 F1 3E 01}";
  // A received message and its stream form: protocol, transmit flags, receive status, time
  // stamp, extra-data index, data.
  const std::string received = "{proto=4 rx=0x4 tx=0x200 ts=0x1020304 extra=4 data=83 F1 10 7E 02}";
  // Traced against the fields listed above: 04000000 is protocol 4, 00020000 transmit flags 0x200
  // and 04000000 receive status 4. Then 04030201 is time stamp 0x01020304 and 04000000 extra-data
  // index 4, followed by data length 5 and the five data bytes.
  const std::string receivedHex = "04000000 00020000 04000000 04030201 04000000 05000000 83F1107E02";
  // The library log leaves the time stamp out, while the wire form above carries it.
  const std::string receivedLogged = "{proto=4 rx=0x4 tx=0x200 extra=4 data=83 F1 10 7E 02}";  // no time stamp

  // Rows of one opcode stay together. Each row's Answer forces the outcomes of the calls in its
  // Calls list, with times=2 where the same ioctl is made once per logical channel.
  return {
      {"a definition of the simulated library", Api::Both, kLoadFromXml, definition, "", Ok(), {}},
      {"a second definition is refused", Api::Both, kLoadFromXml, Ascii("<a/>"), "",
       GeneralError("The PassThru device is already loaded.", 1), {}},

      {"a J2534 error", Api::Both, kOpen, {}, "force PassThruOpen status=ERR_DEVICE_IN_USE",
       DeviceError(14, "The device is currently in use."), {R"(PassThruOpen(name="SimJ2534") -> 14)"}},
      {"the device says no", Api::Both, kOpen, {}, "force PassThruOpen id=0", No(),
       {R"(PassThruOpen(name="SimJ2534") -> 0 id=0)"}},
      {"opened", Api::Both, kOpen, {}, "force PassThruOpen id=101", Ok(),
       {R"(PassThruOpen(name="SimJ2534") -> 0 id=101)"}},

      {"a channel", Api::V0404, kConnect, PayloadWriter().Int32(4).Int32(0x1000).Int32(10417).Data(),
       "force PassThruConnect id=43", Ok("2B000000"),
       {"PassThruConnect(dev=101, proto=4, flags=0x1000, baud=10417) -> 0 chan=43"}},
      {"a channel", Api::V0500, kConnect, PayloadWriter().Int32(4).Int32(0x1000).Int32(10417).Data(),
       "force PassThruConnect id=43", Ok("2B000000"),
       {"PassThruConnect(dev=101, proto=4, flags=0x1000, baud=10417, res=[conn=1, pins=7]) -> 0 chan=43"}},
      {"a J2534 error", Api::V0404, kConnect, PayloadWriter().Int32(4).Int32(0).Int32(10417).Data(),
       "force PassThruConnect status=ERR_BAUDRATE_NOT_SUPPORTED",
       DeviceError(25, "Baud rate is either invalid or unachievable for the current channel."),
       {"PassThruConnect(dev=101, proto=4, flags=0x0, baud=10417) -> 25"}},

      {"disconnected", Api::Both, kDisconnect, PayloadWriter().Int32(29).Data(), "force PassThruDisconnect", Ok(),
       {"PassThruDisconnect(chan=29) -> 0"}},
      {"a J2534 error", Api::Both, kDisconnect, PayloadWriter().Int32(29).Data(),
       "force PassThruDisconnect status=ERR_INVALID_CHANNEL_ID",
       DeviceError(2, "An invalid channel ID was specified."), {"PassThruDisconnect(chan=29) -> 2"}},

      {"a logical channel", Api::V0500, kLogicalConnect,
       PayloadWriter().Int32(29).Int32(0x40).Int32(0x80).Int32(0x40).Bytes(Hex("000007E133")).Bytes(Hex("000007E944"))
           .Data(),
       "force PassThruLogicalConnect id=57", Ok("39000000"),
       {"PassThruLogicalConnect(chan=29, proto=512, flags=0x40, desc=[localtx=0x80, remotetx=0x40, "
        "local=00 00 07 E1 33, remote=00 00 07 E9 44]) -> 0 chan=57"}},
      {"not on 04.04", Api::V0404, kLogicalConnect,
       PayloadWriter().Int32(29).Int32(0x40).Int32(0x80).Int32(0x40).Bytes(Hex("000007E133")).Bytes(Hex("000007E944"))
           .Data(),
       "", GeneralError("Logical connect requires a J2534 version 5.00 device."), {}},
      {"disconnected", Api::V0500, kLogicalDisconnect, PayloadWriter().Int32(57).Data(),
       "force PassThruLogicalDisconnect", Ok(), {"PassThruLogicalDisconnect(chan=57) -> 0"}},
      {"not on 04.04", Api::V0404, kLogicalDisconnect, PayloadWriter().Int32(57).Data(), "",
       GeneralError("Logical disconnect requires a J2534 version 5.00 device."), {}},

      {"the three texts", Api::Both, kReadVersion, {}, R"(force PassThruReadVersion fw="F1" dll="D22" api="A333")",
       Ok("02000000 4631 03000000 443232 04000000 41333333"),
       {R"(PassThruReadVersion(dev=101) -> 0 fw="F1" dll="D22" api="A333")"}},
      {"ERR_FAILED with the device's own text", Api::Both, kReadVersion, {},
       R"(force PassThruReadVersion status=ERR_FAILED; force PassThruGetLastError text="firmware gone")",
       DeviceError(7, "firmware gone"),
       {"PassThruReadVersion(dev=101) -> 7", R"(PassThruGetLastError() -> 0 text="firmware gone")"}},

      {"sent", Api::V0404, kWriteMessage, write.Data(), "force PassThruWriteMsgs num=1", Ok(),
       {"PassThruWriteMsgs(chan=29, num=1, timeout=250, msgs=[" + sent + "]) -> 0 num=1"}},
      {"timed out", Api::V0404, kWriteMessage, write.Data(), "force PassThruWriteMsgs status=ERR_TIMEOUT num=0", No(),
       {"PassThruWriteMsgs(chan=29, num=1, timeout=250, msgs=[" + sent + "]) -> 9 num=0"}},
      {"nothing sent", Api::V0404, kWriteMessage, write.Data(), "force PassThruWriteMsgs num=0", No(),
       {"PassThruWriteMsgs(chan=29, num=1, timeout=250, msgs=[" + sent + "]) -> 0 num=0"}},
      {"a J2534 error", Api::V0404, kWriteMessage, write.Data(), "force PassThruWriteMsgs status=ERR_INVALID_MSG",
       DeviceError(10, "The message structure is invalid for the given channel ID."),
       {"PassThruWriteMsgs(chan=29, num=1, timeout=250, msgs=[" + sent + "]) -> 10"}},
      {"both buffers cleared first, transmit before receive", Api::V0404, kWriteMessage, writeClearing.Data(),
       "force PassThruIoctl ioctl=CLEAR_TX_BUFFER; force PassThruIoctl ioctl=CLEAR_RX_BUFFER; "
       "force PassThruWriteMsgs num=1",
       Ok(),
       {"PassThruIoctl(target=29, CLEAR_TX_BUFFER, in=NULL, out=NULL) -> 0",
        "PassThruIoctl(target=29, CLEAR_RX_BUFFER, in=NULL, out=NULL) -> 0",
        "PassThruWriteMsgs(chan=29, num=1, timeout=250, msgs=[" + sent + "]) -> 0 num=1"}},
      {"queued on the first logical channel", Api::V0500, kWriteMessage, writeLogical.Data(),
       "force PassThruQueueMsgs num=1", Ok(), {"PassThruQueueMsgs(chan=57, num=1, msgs=[" + sent + "]) -> 0 num=1"}},
      {"timed out", Api::V0500, kWriteMessage, writeLogical.Data(), "force PassThruQueueMsgs status=ERR_TIMEOUT num=0",
       No(), {"PassThruQueueMsgs(chan=57, num=1, msgs=[" + sent + "]) -> 9 num=0"}},
      {"both buffers cleared first, transmit before receive", Api::V0500, kWriteMessage, writeClearingLogical.Data(),
       "force PassThruIoctl ioctl=CLEAR_TX_BUFFER; force PassThruIoctl ioctl=CLEAR_RX_BUFFER times=2; "
       "force PassThruQueueMsgs num=1",
       Ok(),
       {"PassThruIoctl(target=57, CLEAR_TX_BUFFER, in=NULL, out=NULL) -> 0",
        "PassThruIoctl(target=57, CLEAR_RX_BUFFER, in=NULL, out=NULL) -> 0",
        "PassThruIoctl(target=61, CLEAR_RX_BUFFER, in=NULL, out=NULL) -> 0",
        "PassThruQueueMsgs(chan=57, num=1, msgs=[" + sent + "]) -> 0 num=1"}},

      {"one message", Api::Both, kReadMessages, read.Data(), "force PassThruReadMsgs msg=" + received,
       Ok("?? ?? ?? ?? 00 01000000 " + receivedHex),
       {"PassThruReadMsgs(chan=29, num=2, timeout=0) -> 0 num=1 msgs=[" + receivedLogged + "]"}},
      {"a J2534 error", Api::Both, kReadMessages, read.Data(), "force PassThruReadMsgs status=ERR_BUFFER_OVERFLOW",
       DeviceError(18, "A buffer overflow occurred. Some data might be lost"),
       {"PassThruReadMsgs(chan=29, num=2, timeout=0) -> 18"}},

      {"a flow-control filter", Api::V0404, kStartMessageFilter, filter.Data(), "force PassThruStartMsgFilter id=59",
       Ok("3B000000"),
       {"PassThruStartMsgFilter(chan=29, type=3, mask={proto=4 tx=0x0 data=FF FF}, "
        "pattern={proto=4 tx=0x0 data=83 F1}, fc={proto=4 tx=0x0 data=80 33}) -> 0 id=59"}},
      {"a pass filter", Api::V0500, kStartMessageFilter, filterV500.Data(), "force PassThruStartMsgFilter id=59",
       Ok("3B000000"),
       {"PassThruStartMsgFilter(chan=29, type=1, mask={proto=4 tx=0x0 data=FF FF}, "
        "pattern={proto=4 tx=0x0 data=83 F1}) -> 0 id=59"}},
      {"a J2534 error", Api::V0404, kStartMessageFilter, blockFilter.Data(),
       "force PassThruStartMsgFilter status=ERR_EXCEEDED_LIMIT", DeviceError(12, "Exceeded the allowed limits."),
       {"PassThruStartMsgFilter(chan=29, type=2, mask={proto=4 tx=0x0 data=FF FF}, "
        "pattern={proto=4 tx=0x0 data=83 F1}, fc=NULL) -> 12"}},
      {"stopped", Api::Both, kStopMessageFilter, PayloadWriter().Int32(29).Int32(59).Data(),
       "force PassThruStopMsgFilter", Ok(), {"PassThruStopMsgFilter(chan=29, id=59) -> 0"}},
      {"a J2534 error", Api::Both, kStopMessageFilter, PayloadWriter().Int32(29).Int32(59).Data(),
       "force PassThruStopMsgFilter status=ERR_INVALID_FILTER_ID", DeviceError(22, "An invalid filter ID was specified."),
       {"PassThruStopMsgFilter(chan=29, id=59) -> 22"}},
      {"cleared", Api::Both, kClearMessageFilters, PayloadWriter().Int32(29).Data(),
       "force PassThruIoctl ioctl=CLEAR_MSG_FILTERS", Ok(),
       {"PassThruIoctl(target=29, CLEAR_MSG_FILTERS, in=NULL, out=NULL) -> 0"}},

      {"cleared", Api::Both, kClearTxBuffer, PayloadWriter().Int32(29).Data(), "force PassThruIoctl ioctl=CLEAR_TX_BUFFER",
       Ok(), {"PassThruIoctl(target=29, CLEAR_TX_BUFFER, in=NULL, out=NULL) -> 0"}},
      {"a J2534 error", Api::Both, kClearTxBuffer, PayloadWriter().Int32(29).Data(),
       "force PassThruIoctl ioctl=CLEAR_TX_BUFFER status=ERR_INVALID_CHANNEL_ID",
       DeviceError(2, "An invalid channel ID was specified."),
       {"PassThruIoctl(target=29, CLEAR_TX_BUFFER, in=NULL, out=NULL) -> 2"}},
      {"cleared", Api::Both, kClearRxBuffer, PayloadWriter().Target(29).Data(),
       "force PassThruIoctl ioctl=CLEAR_RX_BUFFER", Ok(),
       {"PassThruIoctl(target=29, CLEAR_RX_BUFFER, in=NULL, out=NULL) -> 0"}},
      {"cleared on each logical channel", Api::V0500, kClearRxBuffer, PayloadWriter().Target(29, kLogical).Data(),
       "force PassThruIoctl ioctl=CLEAR_RX_BUFFER times=2", Ok(),
       {"PassThruIoctl(target=57, CLEAR_RX_BUFFER, in=NULL, out=NULL) -> 0",
        "PassThruIoctl(target=61, CLEAR_RX_BUFFER, in=NULL, out=NULL) -> 0"}},

      {"two values", Api::Both, kReadConfiguration, PayloadWriter().Int32(29).Int32(2).Int32(1).Int32(10).Data(),
       "force PassThruIoctl ioctl=GET_CONFIG values=10417,55", Ok("02000000 01000000 B1280000 0A000000 37000000"),
       {"PassThruIoctl(target=29, GET_CONFIG, in=[DATA_RATE=0, P3_MIN=0]) -> 0 values=[DATA_RATE=10417, P3_MIN=55]"}},
      {"a J2534 error", Api::Both, kReadConfiguration, PayloadWriter().Int32(29).Int32(1).Int32(2).Data(),
       "force PassThruIoctl ioctl=GET_CONFIG status=ERR_IOCTL_PARAM_ID_NOT_SUPPORTED",
       DeviceError(30, "The specified configuration parameter is invalid or not applicable for the current channel."),
       {"PassThruIoctl(target=29, GET_CONFIG, in=[2=0]) -> 30"}},
      {"two values", Api::Both, kSetConfiguration,
       PayloadWriter().Int32(29).Int32(2).Int32(3).Int32(1).Int32(7).Int32(20).Data(),
       "force PassThruIoctl ioctl=SET_CONFIG", Ok(), {"PassThruIoctl(target=29, SET_CONFIG, in=[LOOPBACK=1, P1_MAX=20]) -> 0"}},
      {"a J2534 error", Api::Both, kSetConfiguration, PayloadWriter().Int32(29).Int32(1).Int32(1).Int32(12345).Data(),
       "force PassThruIoctl ioctl=SET_CONFIG status=ERR_IOCTL_VALUE_NOT_SUPPORTED",
       DeviceError(5, "Value referenced in the SCONFIG_LIST structure is either invalid, out of range, or not "
                      "applicable for the current channel."),
       {"PassThruIoctl(target=29, SET_CONFIG, in=[DATA_RATE=12345]) -> 5"}},

      {"millivolts", Api::V0404, kReadBatteryVoltage, {}, "force PassThruIoctl ioctl=READ_VBATT value=13104",
       Ok("30330000"), {"PassThruIoctl(target=101, READ_VBATT, in=NULL, out=buf) -> 0 value=13104"}},
      {"millivolts of pin 16", Api::V0500, kReadBatteryVoltage, {},
       "force PassThruIoctl ioctl=READ_PIN_VOLTAGE value=13104", Ok("30330000"),
       {"PassThruIoctl(target=101, READ_PIN_VOLTAGE, in=[conn=1, pins=16], out=buf) -> 0 value=13104"}},

      {"the key bytes in order", Api::Both, kFiveBaudInit, PayloadWriter().Int32(29).Byte(0x33).Data(),
       "force PassThruIoctl ioctl=FIVE_BAUD_INIT bytes=08 94", Ok("08 94"),
       {"PassThruIoctl(target=29, FIVE_BAUD_INIT, in=[33], out=bytes[2]) -> 0 bytes=[08 94]"}},
      {"a J2534 error", Api::Both, kFiveBaudInit, PayloadWriter().Int32(29).Byte(0x33).Data(),
       "force PassThruIoctl ioctl=FIVE_BAUD_INIT status=ERR_INIT_FAILED",
       DeviceError(33, "Physical vehicle bus initialization failed."),
       {"PassThruIoctl(target=29, FIVE_BAUD_INIT, in=[33], out=bytes[2]) -> 33"}},
      {"the response", Api::Both, kFastInit, fastInit.Data(), "force PassThruIoctl ioctl=FAST_INIT msg=" + received,
       Ok(receivedHex),
       {"PassThruIoctl(target=29, FAST_INIT, in={proto=4 tx=0x0 data=C1 33 F1 81 66}, out=buf) -> 0 msg=" + receivedLogged}},

      {"added", Api::Both, kAddToFunctionalMessageLookupTable, PayloadWriter().Int32(29).Bytes(Hex("6A 6B")).Data(),
       "force PassThruIoctl ioctl=ADD_TO_FUNCT_MSG_LOOKUP_TABLE", Ok(),
       {"PassThruIoctl(target=29, ADD_TO_FUNCT_MSG_LOOKUP_TABLE, in=[6A 6B]) -> 0"}},
      {"removed", Api::Both, kRemoveFromFunctionalMessageLookupTable,
       PayloadWriter().Int32(29).Bytes(Hex("6A 6B")).Data(), "force PassThruIoctl ioctl=DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE",
       Ok(), {"PassThruIoctl(target=29, DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE, in=[6A 6B]) -> 0"}},

      {"started", Api::Both, kStartPeriodicMessage, periodic.Data(), "force PassThruStartPeriodicMsg id=71",
       Ok("47000000"),
       {"PassThruStartPeriodicMsg(chan=29, msg={proto=4 tx=0x0 data=C1 33 F1 3E 01}, interval=1234) -> 0 id=71"}},
      {"an interval below 5 ms is refused", Api::Both, kStartPeriodicMessage, badInterval.Data(), "",
       GeneralError("timeInterval"), {}},
      {"stopped", Api::Both, kStopPeriodicMessage, PayloadWriter().Int32(29).Int32(71).Data(),
       "force PassThruStopPeriodicMsg", Ok(), {"PassThruStopPeriodicMsg(chan=29, id=71) -> 0"}},
      {"a J2534 error", Api::Both, kStopPeriodicMessage, PayloadWriter().Int32(29).Int32(71).Data(),
       "force PassThruStopPeriodicMsg status=ERR_INVALID_MSG_ID",
       DeviceError(13, "An invalid message ID value was specified."), {"PassThruStopPeriodicMsg(chan=29, id=71) -> 13"}},

      {"closed, without a response", Api::Both, kClose, {}, "force PassThruClose", NoResponse(),
       {"PassThruClose(dev=101) -> 0"}},
  };
}

// The opcode names of the "Processing command " lines, 1 to 24.
const char* const kOpCodeNames[] = {
    "LoadFromXml", "Open", "Close", "Connect", "Disconnect", "LogicalConnect", "LogicalDisconnect", "ReadVersion",
    "WriteMessage", "ReadMessages", "StartMessageFilter", "StopMessageFilter", "ClearMessageFilters", "ClearTxBuffer",
    "ClearRxBuffer", "ReadConfiguration", "SetConfiguration", "ReadBatteryVoltage", "FiveBaudInit", "FastInit",
    "AddToFunctionalMessageLookupTable", "RemoveFromFunctionalMessageLookupTable", "StartPeriodicMessage",
    "StopPeriodicMessage",
};

// Each instance gets a client connection, a simulated library sim_ and a server log log_ from
// SimSessionTest, parameterised by the simulated API version.
class CommandTable : public SimSessionTest {};

TEST_P(CommandTable, EveryOpcodeOnTheWireAndInTheLibrary) {
  // Rows carry this test's own Api enum. Only V0404 maps to V0404, so any other SimApi runs the
  // 05.00 rows.
  const Api api = GetParam() == SimApi::V0404 ? Api::V0404 : Api::V0500;
  ProxyClient& client = *client_;
  // Indexed by opcode, 0 to 24; index 0 (None) is never set and never checked.
  std::vector<bool> seen(25, false);
  // The definition names the library SimJ2534, the name the Open rows expect in PassThruOpen.
  for (const CommandRow& row : Rows(Utf8Bytes(SimDefinitionXml(GetParam(), "SimJ2534")))) {
    if (row.Only != Api::Both && row.Only != api) continue;
    // Opcode 1 sits at index 0; every row's opcode lies between 1 and 24.
    const std::string name = kOpCodeNames[row.OpCode - 1];
    SCOPED_TRACE(name + ": " + row.Outcome);
    seen[static_cast<size_t>(row.OpCode)] = true;
    // Counted before the row is sent: an earlier row of the same opcode has logged the line too.
    const std::string processed = "I Processing command " + name;
    // WaitFor then needs the count to reach one more than this, so a line logged by an earlier row
    // of the same opcode cannot pass for this row's.
    const size_t processedBefore = log_.Count(processed);
    // Reset comes before Apply, so the forced answers and the log compared below belong to this
    // row alone.
    sim_->Reset();
    sim_->Apply(row.Answer);

    // Close is answered with no frame. The command is sent without waiting for a reply, and the
    // closed connection is awaited for up to 5000 ms instead.
    if (row.Expected.Status == 0) {
      client.Send(row.OpCode, row.Payload);
      EXPECT_TRUE(client.WaitClosed(5000));
    } else {
      // The whole frame is compared, header included, so the echoed opcode, check word, status and
      // length are checked along with the payload.
      const auto response = client.Call(row.OpCode, row.Payload);
      const std::vector<std::string> expected = ExpectedFrame(row.OpCode, row.Expected);
      EXPECT_EQ(Joined(Masked(response.Frame, expected)), Joined(expected));
    }
    // For rows with an empty Calls list this asserts that the server refused the command without
    // touching the library.
    EXPECT_EQ(sim_->Log(), row.Calls);
    // The server's processing line is waited for up to a second rather than checked once.
    EXPECT_TRUE(log_.WaitFor(processed, 1s, processedBefore + 1)) << "the row's command was not processed";
  }
  // Every opcode from 1 to 24 must have had a row in this session, whichever version it runs.
  for (int32_t opcode = 1; opcode <= 24; ++opcode) EXPECT_TRUE(seen[static_cast<size_t>(opcode)]) << opcode;
}

// Runs the whole table once per simulated API version, each in its own session; ApiParamName names
// the two instances.
INSTANTIATE_TEST_SUITE_P(BothApiVersions, CommandTable, testing::Values(SimApi::V0404, SimApi::V0500), ApiParamName);

}  // namespace
}  // namespace Velmar::J2534::Proxy::Server
