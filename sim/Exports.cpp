// The J2534 entry points of one build: compiled once with SIM_J2534_API=404 for the API 04.04
// library and once with SIM_J2534_API=500 for the API 05.00 library. Each entry point reads the
// native structures it is given, calls the simulation and writes the results back; the frame
// (EntryCall) applies forced outcomes, logs the call and keeps exceptions inside.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CallText.h"
#include "EntryCall.h"
#include "NativeMessages.h"
#include "Scenario.h"
#include "SimJ2534.h"
#include "Simulation.h"

#if !defined(SIM_J2534_API) || (SIM_J2534_API != 404 && SIM_J2534_API != 500)
#error "build with SIM_J2534_API=404 or SIM_J2534_API=500"
#endif

#ifdef _WIN32
// Gives the entry points C linkage, so callers can find them by their plain names, and on Windows
// puts them in the DLL's export table.
#define SIM_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps the entry points exported even when the rest of the library is built
// with hidden symbols.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace Sim {

// Maps the build macro to the API version. It sits outside the anonymous namespace so that other
// files of the library can ask which build they belong to.
ApiVersion BuildApiVersion() { return SIM_J2534_API == 404 ? ApiVersion::V0404 : ApiVersion::V0500; }

}  // namespace Sim

namespace {

using namespace Sim;
namespace I = SimJ2534::Ioctl;
using CallText::Hex;
using CallText::Hex32;
using CallText::Quoted;

// The most messages, parameters or channels one call may hand over; more is refused before
// the caller's array is read.
constexpr uint32_t kMaxMessagesPerCall = 1000;
// The parameter limit also marks an SCONFIG_LIST as unreadable, so a list over 100 entries is
// neither read nor logged item by item.
constexpr uint32_t kMaxConfigParameters = 100;
constexpr uint32_t kMaxSelectChannels = 64;
// The most pins taken from a RESOURCE_STRUCT. A larger count makes the list unreadable and is
// shown only as its count.
constexpr uint32_t kMaxResources = 16;
// The size of the standard's text buffers, NUL included, so they hold at most 79 characters of
// text.
constexpr size_t kTextBufferSize = 80;

// The status as an int32_t, for comparing with what ToInt returns from the simulation.
constexpr int32_t kNoError = ToInt(Status::STATUS_NOERROR);

// Every entry point works on the one process-wide simulation returned by Simulation::Instance().
Simulation& Simulated() { return Simulation::Instance(); }
ApiVersion Version() { return BuildApiVersion(); }

// Shows a count the caller passed by pointer, or "NULL" when the pointer is null, so a missing
// count can be logged without dereferencing it.
std::string Num(const uint32_t* value) { return value ? std::to_string(*value) : "NULL"; }

// A NUL-terminated text into one of the standard's 80-byte buffers.
void CopyText(char* buffer, const std::string& text) {
  // Clamps the length to 79 so the terminating NUL always fits. A 100-character text keeps its
  // first 79 characters and gets its NUL at index 79.
  const size_t length = std::min(text.size(), kTextBufferSize - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

// Logs one message of the caller's native structure. A message that cannot be read still shows the
// protocol and flags fields as the failed read left them, marked "invalid".
std::string NativeMessageText(const void* native) {
  if (native == nullptr) return "NULL";
  Message message;
  if (ReadNativeMessage(Version(), native, 0, message) != Status::STATUS_NOERROR) {
    return "{proto=" + std::to_string(message.ProtocolId) + " tx=" + Hex32(message.TxFlags) + " invalid}";
  }
  return CallText::TxMessage(message);
}

// Unlike ReadMessageArray, this does not stop at the first unreadable message: every slot up to
// count is shown, with the bad ones marked "invalid".
std::string NativeMessagesText(const void* array, uint32_t count) {
  std::string text = "[";
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    Message message;
    text += ReadNativeMessage(Version(), array, i, message) == Status::STATUS_NOERROR
                ? CallText::TxMessage(message)
                : "{proto=" + std::to_string(message.ProtocolId) + " invalid}";
  }
  return text + "]";
}

// A RESOURCE_STRUCT as connector and pins; none when its list cannot be read.
std::optional<Resources> ReadResources(const SimJ2534::ResourceStruct& resource) {
  // A count over kMaxResources is refused before the caller's list is touched, so no more than 16
  // pins are ever read.
  if (resource.NumOfResources > kMaxResources) return std::nullopt;
  // A zero count with a null list is accepted and gives an empty pin list; only a positive count
  // needs a list to read.
  if (resource.NumOfResources > 0 && resource.ResourceListPtr == nullptr) return std::nullopt;
  Resources resources{resource.Connector, {}};
  // Copies the pins out of the caller's memory so the simulation never keeps a pointer into it.
  resources.Pins.assign(resource.ResourceListPtr, resource.ResourceListPtr + resource.NumOfResources);
  return resources;
}

// "[conn=1, pins=6,14]"; the count in parentheses when it is too large, NULL for a missing list.
std::string ResourcesText(const SimJ2534::ResourceStruct& resource, const std::optional<Resources>& read) {
  // Picks the pin text: the read list, "(n)" when the count was over the limit (20 pins give
  // "pins=(20)"), or "NULL" when the list pointer was missing.
  const std::string pins = read ? CallText::NumberList(read->Pins)
                           : resource.NumOfResources > kMaxResources
                               ? "(" + std::to_string(resource.NumOfResources) + ")"
                               : "NULL";
  return "[conn=" + std::to_string(resource.Connector) + ", pins=" + pins + "]";
}

// Reads `count` messages of a native array: the readable prefix, and the status of the first
// message that could not be read.
Status ReadMessageArray(const void* array, uint32_t count, std::vector<Message>& messages) {
  // Stops at the first message that fails to read, so messages holds only the readable prefix.
  // With 3 messages and the second invalid, one message is returned together with the second
  // message's error status.
  for (uint32_t i = 0; i < count; ++i) {
    Message message;
    const Status status = ReadNativeMessage(Version(), array, i, message);
    if (status != Status::STATUS_NOERROR) return status;
    messages.push_back(std::move(message));
  }
  return Status::STATUS_NOERROR;
}

// Settles a call whose out-value is a new id, writes the id and logs it as " label=id".
int32_t FinishWithId(EntryCall& call, int32_t status, OutValues& outs, uint32_t* idOut, const char* label) {
  // Settle runs before anything is written back, so a forced outcome can replace or remove the id.
  // The id variable is written only when an id survives settling and the caller gave a variable.
  status = call.Settle(status, outs);
  if (outs.Id && idOut) *idOut = *outs.Id;
  // The label differs per entry point ("id" for filters, periodic messages and devices, "chan" for
  // channels), so the log shows, for example, " chan=3".
  return call.Finish(status, [&] { return outs.Id ? " " + std::string(label) + "=" + std::to_string(*outs.Id) : ""; });
}

// PassThruWriteMsgs and PassThruQueueMsgs: every readable message in order up to the first
// one that is refused; the count says how many went out.
int32_t SendMessages(EntryCall& call, uint32_t channelId, const void* pMsg, uint32_t* pNumMsgs) {
  // Nothing here is refused or sent on a skipped call. The count is then written back only if the
  // forced outcome supplies one.
  OutValues outs;
  int32_t status = kNoError;
  if (!call.Skipped()) {
    // Both null checks and the limit come before ReadMessageArray, so the caller's array is never
    // read when a pointer is missing or the count is over 1000.
    if (pMsg == nullptr || pNumMsgs == nullptr) {
      status = EntryCall::Refuse(Status::ERR_NULL_PARAMETER, "no message array or count");
    } else if (*pNumMsgs > kMaxMessagesPerCall) {
      status = EntryCall::Refuse(Status::ERR_EXCEEDED_LIMIT, "too many messages in one call");
    } else {
      std::vector<Message> messages;
      // The readable prefix is sent even when a later message could not be read. This gives "every
      // message up to the first refused one".
      const Status readStatus = ReadMessageArray(pMsg, *pNumMsgs, messages);
      uint32_t sent = 0;
      status = ToInt(Simulated().WriteMessages(channelId, messages, sent));
      // A send error outranks a read error. Only when the readable prefix went out without error
      // does the unreadable message's status become the call's status.
      if (status == kNoError && readStatus != Status::STATUS_NOERROR) {
        status = EntryCall::Refuse(readStatus, "a message structure is invalid");
      }
      // The count reports what was actually sent, even on an error. With 3 messages and the second
      // invalid, one is sent and the caller sees num=1 with the read error.
      outs.Count = sent;
    }
  }
  status = call.Settle(status, outs);
  // The caller's count is overwritten only when a count survived settling, so a skipped call with
  // no forced count leaves *pNumMsgs as the caller set it.
  if (outs.Count && pNumMsgs) *pNumMsgs = *outs.Count;
  return call.Finish(status, [&] { return outs.Count ? " num=" + std::to_string(*outs.Count) : ""; });
}

// Shared by both builds' PassThruStartMsgFilter. The 05.00 build always passes a null flow-control
// message.
int32_t StartFilter(EntryCall& call, uint32_t channelId, uint32_t filterType, const void* pMaskMsg,
                    const void* pPatternMsg, const void* pFlowControlMsg, uint32_t* pFilterID) {
  OutValues outs;
  int32_t status = kNoError;
  if (!call.Skipped()) {
    Message mask;
    Message pattern;
    Message flowControl;
    Status readStatus = Status::STATUS_NOERROR;
    // Mask, pattern and the id variable are required. The flow-control message may be null and is
    // then simply not read.
    if (pMaskMsg == nullptr || pPatternMsg == nullptr || pFilterID == nullptr) {
      readStatus = Status::ERR_NULL_PARAMETER;
    } else {
      // Reads the three messages in order and stops reading at the first failure, so the refusal
      // carries the status of the first invalid message.
      for (const auto& [native, message] : {std::pair{pMaskMsg, &mask}, std::pair{pPatternMsg, &pattern},
                                            std::pair{pFlowControlMsg, &flowControl}}) {
        if (native != nullptr && readStatus == Status::STATUS_NOERROR) {
          readStatus = ReadNativeMessage(Version(), native, 0, *message);
        }
      }
    }
    if (readStatus != Status::STATUS_NOERROR) {
      status = EntryCall::Refuse(readStatus, "PassThruStartMsgFilter: a message is missing or invalid");
    } else {
      uint32_t id = 0;
      // The flow-control message is handed on only when the caller gave one. A null pointer tells
      // the simulation that there is none.
      status = ToInt(Simulated().StartFilter(channelId, filterType, mask, pattern,
                                             pFlowControlMsg ? &flowControl : nullptr, id));
      if (status == kNoError) outs.Id = id;
    }
  }
  return FinishWithId(call, status, outs, pFilterID, "id");
}

// The I/O controls, one function per group of control ids.
int32_t IoctlConfig(EntryCall& call, uint32_t target, uint32_t ioctl, void* pInput) {
  // For GET_CONFIG and SET_CONFIG the input is an SCONFIG_LIST. The output pointer is not used.
  auto* list = static_cast<SimJ2534::SConfigList*>(pInput);
  Simulation::ConfigPairs pairs;
  // A list is readable when it exists, holds at most 100 parameters and has an array whenever the
  // count is positive. An empty list with a null array counts as readable.
  bool readable = list != nullptr && list->NumOfParams <= kMaxConfigParameters &&
                  (list->NumOfParams == 0 || list->ConfigPtr != nullptr);
  if (readable) {
    // Copies the parameter/value pairs once. Both the log text and the simulation work on this
    // copy, not on the caller's array.
    for (uint32_t i = 0; i < list->NumOfParams; ++i) pairs.emplace_back(list->ConfigPtr[i].Parameter, list->ConfigPtr[i].Value);
  }
  call.Args([&] {
    return "target=" + std::to_string(target) + ", " + CallText::IoctlName(Version(), ioctl) + ", in=" +
           (list == nullptr ? "NULL"
            : readable      ? CallText::ConfigList(pairs)
                            : "[invalid]");
  });
  OutValues outs;
  int32_t status = kNoError;
  if (!call.Skipped()) {
    // A missing list or array is reported before the limit, so a null array with an oversized
    // count gives ERR_NULL_PARAMETER rather than ERR_EXCEEDED_LIMIT.
    if (list == nullptr || (list->NumOfParams > 0 && list->ConfigPtr == nullptr)) {
      status = EntryCall::Refuse(Status::ERR_NULL_PARAMETER, "no SCONFIG_LIST");
    } else if (!readable) {
      status = EntryCall::Refuse(Status::ERR_EXCEEDED_LIMIT, "too many parameters in one call");
    } else if (ioctl == I::SET_CONFIG) {
      status = ToInt(Simulated().SetConfig(target, pairs));
    } else {
      // GetConfig fills in the values of pairs, and they become the out-values in the order of the
      // list.
      status = ToInt(Simulated().GetConfig(target, pairs));
      if (status == kNoError) {
        outs.Values.emplace();
        for (const auto& pair : pairs) outs.Values->push_back(pair.second);
      }
    }
  }
  status = call.Settle(status, outs);
  // Values are written back only into a list that was readable, whether they came from GET_CONFIG
  // or from a forced outcome.
  const bool written = outs.Values && readable;
  if (written) {
    // Writes no more values than the list holds. With 3 parameters and 2 forced values, the first
    // two entries are updated and the log shows two pairs.
    const size_t n = std::min<size_t>(outs.Values->size(), pairs.size());
    for (size_t i = 0; i < n; ++i) {
      list->ConfigPtr[i].Value = (*outs.Values)[i];
      pairs[i].second = (*outs.Values)[i];
    }
    // Trims pairs to the entries written, so the logged values match what reached the caller.
    pairs.resize(n);
  }
  return call.Finish(status, [&] { return written ? " values=" + CallText::ConfigList(pairs) : ""; });
}

int32_t IoctlVoltage(EntryCall& call, uint32_t target, uint32_t ioctl, void* pInput, void* pOutput) {
  // Only the 05.00 READ_VBATT takes a RESOURCE_STRUCT as input. In the 04.04 build the input is
  // ignored and the simulation gets no pin.
  const auto* resource =
      Version() == ApiVersion::V0500 ? static_cast<const SimJ2534::ResourceStruct*>(pInput) : nullptr;
  const std::optional<Resources> pin = resource ? ReadResources(*resource) : std::nullopt;
  call.Args([&] {
    return "target=" + std::to_string(target) + ", " + CallText::IoctlName(Version(), ioctl) +
           ", in=" + (resource ? ResourcesText(*resource, pin) : "NULL") + ", out=" + (pOutput ? "buf" : "NULL");
  });
  OutValues outs;
  int32_t status = kNoError;
  if (!call.Skipped()) {
    // In 05.00 a missing input is refused as a null parameter before the pin list is looked at. A
    // present but unreadable list gets ERR_PIN_NOT_SUPPORTED.
    if (pOutput == nullptr || (Version() == ApiVersion::V0500 && pInput == nullptr)) {
      status = EntryCall::Refuse(Status::ERR_NULL_PARAMETER, "no input or output for the voltage");
    } else if (Version() == ApiVersion::V0500 && !pin) {
      status = EntryCall::Refuse(Status::ERR_PIN_NOT_SUPPORTED, "the RESOURCE_STRUCT cannot be read");
    } else {
      uint32_t millivolts = 0;
      status = ToInt(Simulated().ReadVoltage(target, pin, millivolts));
      if (status == kNoError) outs.Values = std::vector<uint32_t>{millivolts};
    }
  }
  status = call.Settle(status, outs);
  // Writes the first out-value as the voltage, in millivolts, into the caller's uint32_t. A forced
  // empty list writes nothing.
  if (outs.Values && !outs.Values->empty() && pOutput) *static_cast<uint32_t*>(pOutput) = outs.Values->front();
  return call.Finish(status, [&] {
    return outs.Values && !outs.Values->empty() ? " value=" + std::to_string(outs.Values->front()) : "";
  });
}

int32_t IoctlFiveBaudInit(EntryCall& call, uint32_t target, void* pInput, void* pOutput) {
  const auto* in = static_cast<const SimJ2534::SByteArray*>(pInput);
  auto* out = static_cast<SimJ2534::SByteArray*>(pOutput);
  // This readability test is only for the log text, which may show up to 255 bytes. The call
  // itself needs exactly one address byte.
  const bool inReadable = in != nullptr && in->NumOfBytes >= 1 && in->BytePtr != nullptr && in->NumOfBytes <= 255;
  call.Args([&] {
    return "target=" + std::to_string(target) + ", FIVE_BAUD_INIT, in=" +
           (in == nullptr ? "NULL"
            : inReadable  ? "[" + Hex({in->BytePtr, in->NumOfBytes}) + "]"
                          : "[invalid]") +
           ", out=" + (out == nullptr ? "NULL" : "bytes[" + std::to_string(out->NumOfBytes) + "]");
  });
  OutValues outs;
  int32_t status = kNoError;
  if (!call.Skipped()) {
    // Both byte arrays and their buffers must exist. The lengths are checked next, in order: input
    // first, then output room.
    if (in == nullptr || out == nullptr || in->BytePtr == nullptr || out->BytePtr == nullptr) {
      status = EntryCall::Refuse(Status::ERR_NULL_PARAMETER, "FIVE_BAUD_INIT: a byte array is missing");
    } else if (in->NumOfBytes != 1) {
      status = EntryCall::Refuse(Status::ERR_INVALID_MSG, "FIVE_BAUD_INIT: the input holds one address byte");
    } else if (out->NumOfBytes < 2) {
      // The output needs room for the two key bytes the simulation always returns.
      status = EntryCall::Refuse(Status::ERR_BUFFER_TOO_SMALL, "FIVE_BAUD_INIT: the output holds fewer than 2 bytes");
    } else {
      std::array<uint8_t, 2> keyBytes{};
      status = ToInt(Simulated().FiveBaudInit(target, in->BytePtr[0], keyBytes));
      if (status == kNoError) outs.Bytes = std::vector<uint8_t>(keyBytes.begin(), keyBytes.end());
    }
  }
  status = call.Settle(status, outs);
  if (outs.Bytes && out != nullptr && out->BytePtr != nullptr) {
    // Copies as many bytes as the caller's buffer holds but reports the full count. Three forced
    // bytes into a two-byte buffer copy two and set NumOfBytes to 3.
    const size_t n = std::min<size_t>(outs.Bytes->size(), out->NumOfBytes);
    if (n > 0) std::memcpy(out->BytePtr, outs.Bytes->data(), n);
    out->NumOfBytes = static_cast<uint32_t>(outs.Bytes->size());
  }
  return call.Finish(status, [&] { return outs.Bytes ? " bytes=[" + Hex(*outs.Bytes) + "]" : ""; });
}

int32_t IoctlFastInit(EntryCall& call, uint32_t target, void* pInput, void* pOutput) {
  call.Args([&] {
    return "target=" + std::to_string(target) + ", FAST_INIT, in=" + NativeMessageText(pInput) +
           ", out=" + (pOutput ? "buf" : "NULL");
  });
  OutValues outs;
  int32_t status = kNoError;
  if (!call.Skipped()) {
    Message request;
    // Both pointers are needed. The request is read only when both are present, and otherwise the
    // status is ERR_NULL_PARAMETER.
    Status readStatus = pInput && pOutput ? ReadNativeMessage(Version(), pInput, 0, request) : Status::ERR_NULL_PARAMETER;
    // Asks how many data bytes the caller's output message can take. No answer means the response
    // buffer is treated as missing.
    const std::optional<uint32_t> room = pOutput ? NativeCapacity(Version(), pOutput, 0) : std::nullopt;
    if (readStatus == Status::STATUS_NOERROR && !room) readStatus = Status::ERR_NULL_PARAMETER;
    if (readStatus != Status::STATUS_NOERROR) {
      status = EntryCall::Refuse(readStatus, "FAST_INIT: the request or the response buffer is missing or invalid");
    } else {
      Message response;
      status = ToInt(Simulated().FastInit(target, request, response));
      // A response longer than the buffer's capacity is refused rather than cut short. A 10-byte
      // response into an 8-byte slot gives ERR_BUFFER_TOO_SMALL.
      if (status == kNoError && response.Data.size() > *room) {
        status = EntryCall::Refuse(Status::ERR_BUFFER_TOO_SMALL, "FAST_INIT: the response does not fit its buffer");
      } else if (status == kNoError) {
        outs.Messages = std::vector<Message>{response};
      }
    }
  }
  status = call.Settle(status, outs);
  // The response is written into the caller's message only after settling, so a forced message
  // replaces the simulated one.
  if (outs.Messages && !outs.Messages->empty() && pOutput) WriteNativeMessage(Version(), pOutput, 0, outs.Messages->front());
  return call.Finish(status, [&] {
    return outs.Messages && !outs.Messages->empty() ? " msg=" + CallText::RxMessage(outs.Messages->front()) : "";
  });
}

int32_t IoctlFunctionalTable(EntryCall& call, uint32_t target, uint32_t ioctl, void* pInput) {
  const auto* in = static_cast<const SimJ2534::SByteArray*>(pInput);
  // An empty address list is readable even with a null pointer. More than 255 bytes, or a positive
  // count without bytes, is not.
  const bool readable = in != nullptr && in->NumOfBytes <= 255 && (in->NumOfBytes == 0 || in->BytePtr != nullptr);
  call.Args([&] {
    return "target=" + std::to_string(target) + ", " + CallText::IoctlName(Version(), ioctl) + ", in=" +
           (in == nullptr ? "NULL"
            : readable    ? "[" + Hex({in->BytePtr, in->NumOfBytes}) + "]"
                          : "[invalid]");
  });
  int32_t status = kNoError;
  if (!call.Skipped()) {
    if (!readable) {
      status = EntryCall::Refuse(Status::ERR_NULL_PARAMETER, "no readable SBYTE_ARRAY of addresses");
    } else {
      // The ioctl id is passed on so the simulation can tell an add from a delete on the
      // functional table.
      status = ToInt(Simulated().ChangeFunctionalTable(target, ioctl, {in->BytePtr, in->NumOfBytes}));
    }
  }
  OutValues outs;
  // These controls return nothing, so Settle only gets to replace the status.
  return call.Finish(call.Settle(status, outs));
}

// Controls that take no structures: the buffers, filters, periodic messages and the table.
int32_t IoctlPlain(EntryCall& call, uint32_t target, uint32_t ioctl, void* pInput, void* pOutput) {
  call.Args([&] {
    return "target=" + std::to_string(target) + ", " + CallText::IoctlName(Version(), ioctl) +
           ", in=" + (pInput ? "buf" : "NULL") + ", out=" + (pOutput ? "buf" : "NULL");
  });
  int32_t status = kNoError;
  if (!call.Skipped()) {
    // Control ids not listed here, and not routed to the other groups, are refused. A forced
    // outcome can still replace that status during settling.
    switch (ioctl) {
      case I::CLEAR_TX_BUFFER: status = ToInt(Simulated().ClearTxBuffer(target)); break;
      case I::CLEAR_RX_BUFFER: status = ToInt(Simulated().ClearRxBuffer(target)); break;
      case I::CLEAR_PERIODIC_MSGS: status = ToInt(Simulated().ClearPeriodicMessages(target)); break;
      case I::CLEAR_MSG_FILTERS: status = ToInt(Simulated().ClearMessageFilters(target)); break;
      // Clearing the table goes through the same call as add and delete, with no addresses.
      case I::CLEAR_FUNCT_MSG_LOOKUP_TABLE: status = ToInt(Simulated().ChangeFunctionalTable(target, ioctl, {})); break;
      default:
        status = EntryCall::Refuse(Status::ERR_IOCTL_ID_NOT_SUPPORTED, "I/O control " + Hex32(ioctl) + " is not supported");
        break;
    }
  }
  OutValues outs;
  return call.Finish(call.Settle(status, outs));
}

}  // namespace

// ---- entry points of both builds ----

SIM_EXPORT int32_t SIM_J2534_CALL PassThruOpen(const void* pName, uint32_t* pDeviceID) {
  // Each entry point runs inside RunEntry, so overlapping calls are refused and exceptions end as
  // ERR_FAILED before this body is reached or left.
  return RunEntry("PassThruOpen", 0, [&](EntryCall& call) {
    const char* name = static_cast<const char*>(pName);
    call.Args([&] { return "name=" + (name ? Quoted(name) : std::string("NULL")); });
    OutValues outs;
    int32_t status = kNoError;
    if (!call.Skipped()) {
      // The 05.00 build requires a device name. In 04.04 a null name opens the default device,
      // passed on as no name.
      if (pDeviceID == nullptr || (name == nullptr && Version() == ApiVersion::V0500)) {
        status = EntryCall::Refuse(Status::ERR_NULL_PARAMETER, "PassThruOpen: no device name or id variable");
      } else {
        std::optional<std::string> device;
        std::string error;
        if (name != nullptr) {
          const std::string full = name;
          // A name may carry a scenario after the first '|'. "Sim A|x" opens "Sim A" after
          // applying "x"; without a '|' the whole name is the device.
          const size_t bar = full.find('|');
          device = full.substr(0, bar);
          int failed = 0;
          // The scenario is applied to the simulation before Open, so it is already in force for
          // the device being opened.
          if (bar != std::string::npos) error = Scenario::Apply(Simulated(), full.substr(bar + 1), failed);
        }
        // A scenario that reports an error stops the open. The device is not opened and the error
        // text becomes the last error.
        if (!error.empty()) {
          status = EntryCall::Refuse(Status::ERR_OPEN_FAILED, "PassThruOpen: scenario " + error);
        } else {
          uint32_t id = 0;
          status = ToInt(Simulated().Open(device, id));
          if (status == kNoError) outs.Id = id;
        }
      }
    }
    return FinishWithId(call, status, outs, pDeviceID, "id");
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruClose(uint32_t DeviceID) {
  return RunEntry("PassThruClose", 0, [&](EntryCall& call) {
    call.Args([&] { return "dev=" + std::to_string(DeviceID); });
    OutValues outs;
    // A skipped call starts from STATUS_NOERROR, so a forced outcome with no status given reports
    // success without closing the device.
    return call.Finish(call.Settle(call.Skipped() ? kNoError : ToInt(Simulated().Close(DeviceID)), outs));
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruDisconnect(uint32_t ChannelID) {
  return RunEntry("PassThruDisconnect", 0, [&](EntryCall& call) {
    call.Args([&] { return "chan=" + std::to_string(ChannelID); });
    OutValues outs;
    return call.Finish(call.Settle(call.Skipped() ? kNoError : ToInt(Simulated().Disconnect(ChannelID)), outs));
  });
}

// The count is in and out: it gives how many messages the caller's array can take and comes back
// as the number read.
SIM_EXPORT int32_t SIM_J2534_CALL PassThruReadMsgs(uint32_t ChannelID, void* pMsg, uint32_t* pNumMsgs, uint32_t Timeout) {
  return RunEntry("PassThruReadMsgs", 0, [&](EntryCall& call) {
    call.Args([&] {
      return "chan=" + std::to_string(ChannelID) + ", num=" + Num(pNumMsgs) + ", timeout=" + std::to_string(Timeout);
    });
    OutValues outs;
    int32_t status = kNoError;
    if (!call.Skipped()) {
      if (pMsg == nullptr || pNumMsgs == nullptr) {
        status = EntryCall::Refuse(Status::ERR_NULL_PARAMETER, "PassThruReadMsgs: no message array or count");
      } else {
        std::vector<Message> received;
        // Gives the simulation the data capacity of each slot of the caller's array, so it can
        // take only messages that fit where they would be written.
        const auto capacity = [pMsg](size_t slot) { return NativeCapacity(Version(), pMsg, slot); };
        status = ToInt(Simulated().ReadMessages(ChannelID, *pNumMsgs, Timeout, capacity, received));
        // The count is set even when the read fails, so a timeout after some messages still
        // reports how many arrived.
        outs.Count = static_cast<uint32_t>(received.size());
        outs.Messages = std::move(received);
      }
    }
    status = call.Settle(status, outs);
    if (outs.Messages && pMsg) {
      // Messages are written slot by slot from index 0, then the count. Both use the values after
      // settling.
      for (size_t i = 0; i < outs.Messages->size(); ++i) WriteNativeMessage(Version(), pMsg, i, (*outs.Messages)[i]);
    }
    if (outs.Count && pNumMsgs) *pNumMsgs = *outs.Count;
    return call.Finish(status, [&] {
      std::string text = outs.Count ? " num=" + std::to_string(*outs.Count) : "";
      if (outs.Messages && !outs.Messages->empty()) text += " msgs=" + CallText::RxMessages(*outs.Messages);
      return text;
    });
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruStartPeriodicMsg(uint32_t ChannelID, const void* pMsg, uint32_t* pMsgID,
                                                          uint32_t TimeInterval) {
  return RunEntry("PassThruStartPeriodicMsg", 0, [&](EntryCall& call) {
    call.Args([&] {
      return "chan=" + std::to_string(ChannelID) + ", msg=" + NativeMessageText(pMsg) +
             ", interval=" + std::to_string(TimeInterval);
    });
    OutValues outs;
    int32_t status = kNoError;
    if (!call.Skipped()) {
      Message message;
      const Status readStatus =
          pMsg && pMsgID ? ReadNativeMessage(Version(), pMsg, 0, message) : Status::ERR_NULL_PARAMETER;
      if (readStatus != Status::STATUS_NOERROR) {
        status = EntryCall::Refuse(readStatus, "PassThruStartPeriodicMsg: the message or id variable is missing or invalid");
      } else {
        uint32_t id = 0;
        status = ToInt(Simulated().StartPeriodic(ChannelID, message, TimeInterval, id));
        if (status == kNoError) outs.Id = id;
      }
    }
    return FinishWithId(call, status, outs, pMsgID, "id");
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruStopPeriodicMsg(uint32_t ChannelID, uint32_t MsgID) {
  return RunEntry("PassThruStopPeriodicMsg", 0, [&](EntryCall& call) {
    call.Args([&] { return "chan=" + std::to_string(ChannelID) + ", id=" + std::to_string(MsgID); });
    OutValues outs;
    return call.Finish(call.Settle(call.Skipped() ? kNoError : ToInt(Simulated().StopPeriodic(ChannelID, MsgID)), outs));
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruStopMsgFilter(uint32_t ChannelID, uint32_t FilterID) {
  return RunEntry("PassThruStopMsgFilter", 0, [&](EntryCall& call) {
    call.Args([&] { return "chan=" + std::to_string(ChannelID) + ", id=" + std::to_string(FilterID); });
    OutValues outs;
    return call.Finish(call.Settle(call.Skipped() ? kNoError : ToInt(Simulated().StopFilter(ChannelID, FilterID)), outs));
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruReadVersion(uint32_t DeviceID, char* pFirmwareVersion, char* pDllVersion,
                                                     char* pApiVersion) {
  return RunEntry("PassThruReadVersion", 0, [&](EntryCall& call) {
    call.Args([&] { return "dev=" + std::to_string(DeviceID); });
    // The three buffers in the order of the version texts: firmware, DLL, API.
    char* const buffers[] = {pFirmwareVersion, pDllVersion, pApiVersion};
    OutValues outs;
    int32_t status = kNoError;
    if (!call.Skipped()) {
      if (!pFirmwareVersion || !pDllVersion || !pApiVersion) {
        status = EntryCall::Refuse(Status::ERR_NULL_PARAMETER, "PassThruReadVersion: a text buffer is missing");
      } else {
        std::array<std::string, 3> texts;
        status = ToInt(Simulated().ReadVersion(DeviceID, texts));
        if (status == kNoError) outs.Versions = std::move(texts);
      }
    }
    status = call.Settle(status, outs);
    if (outs.Versions) {
      // Writes each text into its 80-byte buffer, cut at 79 characters. A null buffer is passed
      // over, which matters only when a forced outcome supplies versions.
      for (size_t i = 0; i < 3; ++i) {
        if (buffers[i]) CopyText(buffers[i], (*outs.Versions)[i]);
      }
    }
    return call.Finish(status, [&] {
      return outs.Versions ? " fw=" + Quoted((*outs.Versions)[0]) + " dll=" + Quoted((*outs.Versions)[1]) +
                                 " api=" + Quoted((*outs.Versions)[2])
                           : "";
    });
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruGetLastError(char* pErrorDescription) {
  return RunEntry("PassThruGetLastError", 0, [&](EntryCall& call) {
    OutValues outs;
    int32_t status = kNoError;
    if (!call.Skipped()) {
      if (pErrorDescription == nullptr) {
        // Returns the status without Refuse, so the last-error text stays as it was and a later
        // call can still read it.
        status = ToInt(Status::ERR_NULL_PARAMETER);
      } else {
        outs.Text = Simulated().LastError();
      }
    }
    status = call.Settle(status, outs);
    if (outs.Text && pErrorDescription) CopyText(pErrorDescription, *outs.Text);
    return call.Finish(status,
                       [&] { return outs.Text ? " text=" + Quoted(outs.Text->substr(0, kTextBufferSize - 1)) : ""; });
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruIoctl(uint32_t ControlTarget, uint32_t IoctlID, void* pInput, void* pOutput) {
  // The control id goes to the frame, so a forced outcome can name the specific I/O control it
  // applies to.
  return RunEntry("PassThruIoctl", IoctlID, [&](EntryCall& call) {
    // Controls are grouped by the structures they take. Each group reads its own input and writes
    // its own output.
    switch (IoctlID) {
      case I::GET_CONFIG:
      case I::SET_CONFIG:
        return IoctlConfig(call, ControlTarget, IoctlID, pInput);
      case I::READ_VBATT:
        return IoctlVoltage(call, ControlTarget, IoctlID, pInput, pOutput);
      case I::FIVE_BAUD_INIT:
        return IoctlFiveBaudInit(call, ControlTarget, pInput, pOutput);
      case I::FAST_INIT:
        return IoctlFastInit(call, ControlTarget, pInput, pOutput);
      case I::ADD_TO_FUNCT_MSG_LOOKUP_TABLE:
      case I::DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE:
        return IoctlFunctionalTable(call, ControlTarget, IoctlID, pInput);
      default:
        return IoctlPlain(call, ControlTarget, IoctlID, pInput, pOutput);
    }
  });
}

#if SIM_J2534_API == 404

// ---- entry points of the 04.04 build ----

SIM_EXPORT int32_t SIM_J2534_CALL PassThruConnect(uint32_t DeviceID, uint32_t ProtocolID, uint32_t Flags,
                                                 uint32_t BaudRate, uint32_t* pChannelID) {
  return RunEntry("PassThruConnect", 0, [&](EntryCall& call) {
    call.Args([&] {
      return "dev=" + std::to_string(DeviceID) + ", proto=" + std::to_string(ProtocolID) + ", flags=" + Hex32(Flags) +
             ", baud=" + std::to_string(BaudRate);
    });
    OutValues outs;
    int32_t status = kNoError;
    if (!call.Skipped()) {
      uint32_t id = 0;
      // The 04.04 connect has no resources, so the simulation gets none.
      status = pChannelID ? ToInt(Simulated().Connect(DeviceID, ProtocolID, Flags, BaudRate, std::nullopt, id))
                          : EntryCall::Refuse(Status::ERR_NULL_PARAMETER, "PassThruConnect: no channel id variable");
      if (status == kNoError) outs.Id = id;
    }
    return FinishWithId(call, status, outs, pChannelID, "chan");
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruWriteMsgs(uint32_t ChannelID, const void* pMsg, uint32_t* pNumMsgs,
                                                   uint32_t Timeout) {
  return RunEntry("PassThruWriteMsgs", 0, [&](EntryCall& call) {
    // The log reads the message array only when the count is within the limit. A larger count is
    // logged as "[...]" without touching the array.
    const bool listable = pMsg && pNumMsgs && *pNumMsgs <= kMaxMessagesPerCall;
    call.Args([&] {
      return "chan=" + std::to_string(ChannelID) + ", num=" + Num(pNumMsgs) + ", timeout=" + std::to_string(Timeout) +
             ", msgs=" +
             (listable ? NativeMessagesText(pMsg, *pNumMsgs)
              : pMsg   ? "[...]"
                       : "NULL");
    });
    return SendMessages(call, ChannelID, pMsg, pNumMsgs);
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruStartMsgFilter(uint32_t ChannelID, uint32_t FilterType, const void* pMaskMsg,
                                                        const void* pPatternMsg, const void* pFlowControlMsg,
                                                        uint32_t* pFilterID) {
  return RunEntry("PassThruStartMsgFilter", 0, [&](EntryCall& call) {
    call.Args([&] {
      // All three messages are logged, including a null flow-control message shown as "NULL".
      return "chan=" + std::to_string(ChannelID) + ", type=" + std::to_string(FilterType) +
             ", mask=" + NativeMessageText(pMaskMsg) + ", pattern=" + NativeMessageText(pPatternMsg) +
             ", fc=" + NativeMessageText(pFlowControlMsg);
    });
    return StartFilter(call, ChannelID, FilterType, pMaskMsg, pPatternMsg, pFlowControlMsg, pFilterID);
  });
}

#else

// ---- entry points of the 05.00 build ----

SIM_EXPORT int32_t SIM_J2534_CALL PassThruScanForDevices(uint32_t* pDeviceCount) {
  return RunEntry("PassThruScanForDevices", 0, [&](EntryCall& call) {
    OutValues outs;
    int32_t status = kNoError;
    if (!call.Skipped()) {
      uint32_t count = 0;
      // The count variable is checked first. Without it the scan is not run.
      status = pDeviceCount ? ToInt(Simulated().ScanForDevices(count))
                            : EntryCall::Refuse(Status::ERR_NULL_PARAMETER, "PassThruScanForDevices: no count variable");
      if (status == kNoError) outs.Count = count;
    }
    status = call.Settle(status, outs);
    if (outs.Count && pDeviceCount) *pDeviceCount = *outs.Count;
    return call.Finish(status, [&] { return outs.Count ? " count=" + std::to_string(*outs.Count) : ""; });
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruGetNextDevice(SimJ2534::SDevice* psDevice) {
  return RunEntry("PassThruGetNextDevice", 0, [&](EntryCall& call) {
    OutValues outs;
    int32_t status = kNoError;
    if (!call.Skipped()) {
      VirtualDevice device;
      status = psDevice ? ToInt(Simulated().GetNextDevice(device))
                        : EntryCall::Refuse(Status::ERR_NULL_PARAMETER, "PassThruGetNextDevice: no SDEVICE");
      // The device is kept as an out-value so a forced outcome can replace it before it is
      // written.
      if (status == kNoError) outs.Device = device;
    }
    status = call.Settle(status, outs);
    if (outs.Device && psDevice) {
      const VirtualDevice& d = *outs.Device;
      // Zeroing the name first and copying at most its size minus one leaves it always
      // NUL-terminated, whatever the name's length.
      std::memset(psDevice->DeviceName, 0, sizeof psDevice->DeviceName);
      std::memcpy(psDevice->DeviceName, d.Name.data(), std::min(d.Name.size(), sizeof psDevice->DeviceName - 1));
      psDevice->DeviceAvailable = d.Available;
      psDevice->DeviceDLLFWStatus = d.DllFwStatus;
      psDevice->DeviceConnectMedia = d.ConnectMedia;
      psDevice->DeviceConnectSpeed = d.ConnectSpeed;
      psDevice->DeviceSignalQuality = d.SignalQuality;
      psDevice->DeviceSignalStrength = d.SignalStrength;
    }
    return call.Finish(status, [&] {
      return outs.Device ? " device={name=" + Quoted(outs.Device->Name) +
                               " available=" + std::to_string(outs.Device->Available) + "}"
                         : "";
    });
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruConnect(uint32_t DeviceID, uint32_t ProtocolID, uint32_t Flags,
                                                 uint32_t BaudRate, SimJ2534::ResourceStruct ResourceStruct,
                                                 uint32_t* pChannelID) {
  return RunEntry("PassThruConnect", 0, [&](EntryCall& call) {
    // The pin list is read once, before logging, so the log and Connect see the same copy.
    const std::optional<Resources> resources = ReadResources(ResourceStruct);
    call.Args([&] {
      return "dev=" + std::to_string(DeviceID) + ", proto=" + std::to_string(ProtocolID) + ", flags=" + Hex32(Flags) +
             ", baud=" + std::to_string(BaudRate) + ", res=" + ResourcesText(ResourceStruct, resources);
    });
    OutValues outs;
    int32_t status = kNoError;
    if (!call.Skipped()) {
      uint32_t id = 0;
      // A positive pin count needs a list. An over-limit count with a list is not refused here and
      // reaches Connect as no resources.
      if (pChannelID == nullptr || (ResourceStruct.NumOfResources > 0 && ResourceStruct.ResourceListPtr == nullptr)) {
        status = EntryCall::Refuse(Status::ERR_NULL_PARAMETER, "PassThruConnect: no channel id variable or pin list");
      } else {
        status = ToInt(Simulated().Connect(DeviceID, ProtocolID, Flags, BaudRate, resources, id));
      }
      if (status == kNoError) outs.Id = id;
    }
    return FinishWithId(call, status, outs, pChannelID, "chan");
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruQueueMsgs(uint32_t ChannelID, const void* pMsg, uint32_t* pNumMsgs) {
  return RunEntry("PassThruQueueMsgs", 0, [&](EntryCall& call) {
    // Same limit on logging as PassThruWriteMsgs; queued messages go through the same SendMessages
    // path.
    const bool listable = pMsg && pNumMsgs && *pNumMsgs <= kMaxMessagesPerCall;
    call.Args([&] {
      return "chan=" + std::to_string(ChannelID) + ", num=" + Num(pNumMsgs) + ", msgs=" +
             (listable ? NativeMessagesText(pMsg, *pNumMsgs)
              : pMsg   ? "[...]"
                       : "NULL");
    });
    return SendMessages(call, ChannelID, pMsg, pNumMsgs);
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruStartMsgFilter(uint32_t ChannelID, uint32_t FilterType, const void* pMaskMsg,
                                                        const void* pPatternMsg, uint32_t* pFilterID) {
  return RunEntry("PassThruStartMsgFilter", 0, [&](EntryCall& call) {
    call.Args([&] {
      return "chan=" + std::to_string(ChannelID) + ", type=" + std::to_string(FilterType) +
             ", mask=" + NativeMessageText(pMaskMsg) + ", pattern=" + NativeMessageText(pPatternMsg);
    });
    // The 05.00 filter has no flow-control message.
    return StartFilter(call, ChannelID, FilterType, pMaskMsg, pPatternMsg, nullptr, pFilterID);
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruLogicalConnect(uint32_t PhysicalChannelID, uint32_t ProtocolID, uint32_t Flags,
                                                        const void* pChannelDescriptor, uint32_t* pChannelID) {
  return RunEntry("PassThruLogicalConnect", 0, [&](EntryCall& call) {
    // The descriptor is copied out before logging, so both the log and LogicalConnect use these
    // fields. With a null pointer it keeps its default values.
    LogicalDescriptor descriptor;
    if (pChannelDescriptor != nullptr) {
      SimJ2534::Iso15765ChannelDescriptor native;
      // Copies the caller's structure whole into a local one before any field is taken from it.
      std::memcpy(&native, pChannelDescriptor, sizeof native);
      descriptor.LocalTxFlags = native.LocalTxFlags;
      descriptor.RemoteTxFlags = native.RemoteTxFlags;
      std::copy(std::begin(native.LocalAddress), std::end(native.LocalAddress), descriptor.LocalAddress.begin());
      std::copy(std::begin(native.RemoteAddress), std::end(native.RemoteAddress), descriptor.RemoteAddress.begin());
    }
    call.Args([&] {
      const std::string descriptorText =
          pChannelDescriptor == nullptr
              ? "NULL"
              : "[localtx=" + Hex32(descriptor.LocalTxFlags) + ", remotetx=" + Hex32(descriptor.RemoteTxFlags) +
                    ", local=" + Hex(descriptor.LocalAddress) + ", remote=" + Hex(descriptor.RemoteAddress) + "]";
      return "chan=" + std::to_string(PhysicalChannelID) + ", proto=" + std::to_string(ProtocolID) +
             ", flags=" + Hex32(Flags) + ", desc=" + descriptorText;
    });
    OutValues outs;
    int32_t status = kNoError;
    if (!call.Skipped()) {
      uint32_t id = 0;
      // Both the descriptor and the id variable are required. Without either one the simulation is
      // not called.
      status = pChannelDescriptor && pChannelID
                   ? ToInt(Simulated().LogicalConnect(PhysicalChannelID, ProtocolID, Flags, descriptor, id))
                   : EntryCall::Refuse(Status::ERR_NULL_PARAMETER, "PassThruLogicalConnect: no descriptor or id variable");
      if (status == kNoError) outs.Id = id;
    }
    return FinishWithId(call, status, outs, pChannelID, "chan");
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruLogicalDisconnect(uint32_t ChannelID) {
  return RunEntry("PassThruLogicalDisconnect", 0, [&](EntryCall& call) {
    call.Args([&] { return "chan=" + std::to_string(ChannelID); });
    OutValues outs;
    return call.Finish(call.Settle(call.Skipped() ? kNoError : ToInt(Simulated().LogicalDisconnect(ChannelID)), outs));
  });
}

SIM_EXPORT int32_t SIM_J2534_CALL PassThruSelect(SimJ2534::SChannelSet* ChannelSet, uint32_t SelectType, uint32_t Timeout) {
  return RunEntry("PassThruSelect", 0, [&](EntryCall& call) {
    std::vector<uint32_t> channels;
    // A set is readable when it exists, holds at most 64 channels and has a list whenever the
    // count is positive.
    const bool readable = ChannelSet && ChannelSet->ChannelCount <= kMaxSelectChannels &&
                          (ChannelSet->ChannelCount == 0 || ChannelSet->ChannelList != nullptr);
    if (readable) channels.assign(ChannelSet->ChannelList, ChannelSet->ChannelList + ChannelSet->ChannelCount);
    // Remembers how many channel ids the caller's list held, so writing back never goes past what
    // was read.
    const size_t room = channels.size();
    call.Args([&] {
      return "set=" +
             (ChannelSet == nullptr ? std::string("NULL")
              : readable            ? "[count=" + std::to_string(ChannelSet->ChannelCount) +
                               ", threshold=" + std::to_string(ChannelSet->ChannelThreshold) +
                               ", chans=" + CallText::NumberList(channels) + "]"
                         : std::string("[invalid]")) +
             ", type=" + std::to_string(SelectType) + ", timeout=" + std::to_string(Timeout);
    });
    OutValues outs;
    int32_t status = kNoError;
    if (!call.Skipped()) {
      // Checks run in order: a missing set or list, then the select type, then the channel limit.
      // An oversized set of an unsupported type reports the type.
      if (ChannelSet == nullptr || (ChannelSet->ChannelCount > 0 && ChannelSet->ChannelList == nullptr)) {
        status = EntryCall::Refuse(Status::ERR_NULL_PARAMETER, "PassThruSelect: no channel set");
      } else if (SelectType != SimJ2534::kSelectReadable) {
        status = EntryCall::Refuse(Status::ERR_SELECT_TYPE_NOT_SUPPORTED, "PassThruSelect: only READABLE_TYPE is supported");
      } else if (!readable) {
        status = EntryCall::Refuse(Status::ERR_EXCEEDED_LIMIT, "PassThruSelect: too many channels");
      } else {
        uint32_t ready = 0;
        status = ToInt(Simulated().Select(channels, ChannelSet->ChannelThreshold, Timeout, ready));
        // The ready count and the channel list become out-values together. A forced outcome can
        // replace either one before they reach the caller.
        outs.Count = ready;
        outs.Values = channels;
      }
    }
    status = call.Settle(status, outs);
    const bool written = outs.Count && ChannelSet;
    if (written) {
      // ChannelCount is overwritten with the ready count. With 3 channels and 1 ready, the caller
      // sees a count of 1.
      ChannelSet->ChannelCount = *outs.Count;
      if (outs.Values) {
        // The list is written back up to the number of ids first read, even if a forced outcome
        // gives more.
        const size_t n = std::min(outs.Values->size(), room);
        for (size_t i = 0; i < n; ++i) ChannelSet->ChannelList[i] = (*outs.Values)[i];
      }
    }
    return call.Finish(status, [&] {
      if (!written) return std::string();
      // The log shows only as many channels as are ready. Three channels with ready=1 log one id.
      const size_t shown = outs.Values ? std::min<size_t>(*outs.Count, outs.Values->size()) : 0;
      return " ready=[" + (outs.Values ? CallText::NumberList(std::span(*outs.Values).first(shown)) : "") + "]";
    });
  });
}

#endif
