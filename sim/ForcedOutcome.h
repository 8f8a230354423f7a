// Outcomes that a test forces on coming calls of an entry point: the status, the out-values,
// a delay, and whether the call is carried out at all. They wait in one queue, oldest first;
// each call takes the first that applies to it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Message.h"
#include "VirtualDevice.h"

namespace Sim {

// What a call hands back besides its status, as values. The simulation fills what the call
// produced; a forced outcome replaces the fields it gives; the entry point then writes them
// into the caller's memory, bounded by the caller's buffers.
struct OutValues {
  std::optional<uint32_t> Id;                    // device, channel, filter or periodic message id
  std::optional<uint32_t> Count;                 // messages read/sent/queued, devices, ready channels
  std::optional<std::vector<Message>> Messages;  // read messages; the fast-init response
  std::optional<std::vector<uint32_t>> Values;   // GET_CONFIG values, voltage, ready channel ids
  std::optional<std::vector<uint8_t>> Bytes;     // five-baud key bytes
  std::optional<std::string> Text;               // PassThruGetLastError's text
  std::optional<std::array<std::string, 3>> Versions;  // firmware, library, API
  std::optional<VirtualDevice> Device;           // PassThruGetNextDevice's SDEVICE

  // Fields given in `other` replace these.
  void Merge(const OutValues& other);
};

struct ForcedOutcome {
  std::string EntryPoint;
  std::optional<uint32_t> Ioctl;       // PassThruIoctl: only calls with this control id
  std::optional<int32_t> Status;       // none: the status the call produced (0 when skipped)
  uint32_t Times = 1;                  // 0: every call until the simulation is reset
  bool Run = false;                    // carry the call out, then replace its results
  uint32_t DelayMs = 0;                // the call returns this much later
  std::optional<std::string> LastError;  // becomes the last-error text when the call is made
  OutValues Outs;
};

class ForcedOutcomes {
 public:
  void Add(ForcedOutcome outcome);
  // The first waiting outcome for this call, used up by one.
  std::optional<ForcedOutcome> Take(std::string_view entryPoint, uint32_t ioctl);
  void Clear();

 private:
  std::mutex mutex_;
  std::deque<ForcedOutcome> queue_;
};

// Whether the library of this build exports an entry point of that name.
bool IsEntryPoint(const std::string& name);

}  // namespace Sim
