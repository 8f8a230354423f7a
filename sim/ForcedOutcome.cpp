// The queue of forced outcomes and the entry-point names a test may force.
#include "ForcedOutcome.h"

#include <algorithm>
#include <iterator>

#include "ApiVersion.h"

namespace Sim {

// Only the fields that `other` holds are copied, and an empty field in `other` keeps the current
// value. So merging outs that give just Count=1 over simulated outs that hold Messages keeps those
// Messages and changes only the count.
void OutValues::Merge(const OutValues& other) {
  if (other.Id) Id = other.Id;
  if (other.Count) Count = other.Count;
  if (other.Messages) Messages = other.Messages;
  if (other.Values) Values = other.Values;
  if (other.Bytes) Bytes = other.Bytes;
  if (other.Text) Text = other.Text;
  if (other.Versions) Versions = other.Versions;
  if (other.Device) Device = other.Device;
}

void ForcedOutcomes::Add(ForcedOutcome outcome) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(outcome));
}

// The mutex makes lookup and use-up one step, so two calls cannot both use the last remaining use
// of an outcome.
std::optional<ForcedOutcome> ForcedOutcomes::Take(std::string_view entryPoint, uint32_t ioctl) {
  std::lock_guard lock(mutex_);
  // This is the first queued outcome, oldest first, whose entry point matches. An outcome with no
  // Ioctl set matches every control id, so it applies to any PassThruIoctl call.
  const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const ForcedOutcome& outcome) {
    return outcome.EntryPoint == entryPoint && (!outcome.Ioctl || *outcome.Ioctl == ioctl);
  });
  if (it == queue_.end()) return std::nullopt;
  // The copy is taken before the erase so that the returned value outlives the queue element. It
  // carries the Times value from before the decrement.
  ForcedOutcome taken = *it;
  // Times 3 is returned on three calls (queued as 3, 2, 1) and then erased. Times 0 is neither
  // decremented nor erased, so it keeps matching until Clear.
  if (it->Times == 1) {
    queue_.erase(it);
  } else if (it->Times > 1) {
    it->Times--;
  }
  return taken;
}

void ForcedOutcomes::Clear() {
  std::lock_guard lock(mutex_);
  queue_.clear();
}

bool IsEntryPoint(const std::string& name) {
  static const char* const common[] = {
      "PassThruOpen",          "PassThruClose",           "PassThruConnect",       "PassThruDisconnect",
      "PassThruReadMsgs",      "PassThruStartPeriodicMsg", "PassThruStopPeriodicMsg", "PassThruStartMsgFilter",
      "PassThruStopMsgFilter", "PassThruReadVersion",     "PassThruGetLastError",  "PassThruIoctl"};
  static const char* const v0404[] = {"PassThruWriteMsgs"};
  static const char* const v0500[] = {"PassThruScanForDevices", "PassThruGetNextDevice",    "PassThruQueueMsgs",
                                      "PassThruLogicalConnect", "PassThruLogicalDisconnect", "PassThruSelect"};
  const auto listed = [&](const auto& names) {
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
  };
  if (listed(common)) return true;
  // The common names are exported by every build. PassThruWriteMsgs is added only in 04.04 builds,
  // and the other list is used by any build that is not 04.04.
  return BuildApiVersion() == ApiVersion::V0404 ? listed(v0404) : listed(v0500);
}

}  // namespace Sim
