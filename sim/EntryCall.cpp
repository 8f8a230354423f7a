// The frame of an entry point call: forced outcomes, logging and the last exception guard.
#include "EntryCall.h"

#include <chrono>
#include <thread>

#include "Simulation.h"

namespace Sim {

// One counter shared by all threads, read by SimCallsInProgress.
std::atomic<int32_t> CallInProgress::active_{0};

// Any failure while recording is swallowed, so the caller always gets the concurrency status.
int32_t CallInProgress::Refuse(const char* name) noexcept {
  try {
    const std::string text = std::string(name) + ": called while another J2534 call is in progress";
    Simulation::Instance().SetLastError(text);
    if (Simulation::Instance().Log().On()) {
      Simulation::Instance().Log().Append(std::string(name) + "(...) -> " +
                                          std::to_string(ToInt(Status::ERR_CONCURRENT_API_CALL)));
    }
  } catch (...) {
  }
  return ToInt(Status::ERR_CONCURRENT_API_CALL);
}

EntryCall::EntryCall(const char* name, uint32_t ioctl) : name_(name) {
  Simulation& simulation = Simulation::Instance();
  // Read once at the start, so switching logging mid-call does not leave a call half logged.
  logged_ = simulation.Log().On();
  // Take removes a matching forced outcome for this entry point and I/O control, so each one is
  // used up.
  forced_ = simulation.Forced().Take(name_, ioctl);
  if (forced_ && forced_->DelayMs > 0) {
    // The delay lasts at least its time on the steady clock, which callers measure it with: one
    // sleep can end up to a timer tick early there on Windows.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(forced_->DelayMs);
    // Sleeps again for whatever time remains until the steady clock reaches the deadline.
    for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) std::this_thread::sleep_for(until - now);
  }
}

int32_t EntryCall::Settle(int32_t status, OutValues& outs) {
  // Without a forced outcome the real status passes through and outs are left alone.
  if (!forced_) return status;
  if (forced_->LastError) Simulation::Instance().SetLastError(*forced_->LastError);
  // A forced status wins; otherwise a skipped call reports STATUS_NOERROR instead of its own
  // status.
  if (forced_->Status) {
    status = *forced_->Status;
  } else if (Skipped()) {
    status = ToInt(Status::STATUS_NOERROR);
  }
  outs.Merge(forced_->Outs);
  // With no forced count, the count follows the forced messages or values; values are checked
  // last, so they win if both are set.
  if (!forced_->Outs.Count) {
    if (forced_->Outs.Messages) outs.Count = static_cast<uint32_t>(forced_->Outs.Messages->size());
    if (forced_->Outs.Values) outs.Count = static_cast<uint32_t>(forced_->Outs.Values->size());
  }
  return status;
}

void EntryCall::Write(int32_t status, const std::string& outsText) {
  // Each line reads name(args) -> status followed by the out-values text.
  Simulation::Instance().Log().Append(name_ + ("(" + args_ + ") -> ") + std::to_string(status) + outsText);
}

int32_t EntryCall::Refuse(Status status, const std::string& reason) {
  Simulation::Instance().SetLastError(reason);
  return ToInt(status);
}

int32_t EntryCall::Internal(const char* name, const std::exception* error) noexcept {
  try {
    const std::string text = std::string(name) + ": internal error: " + (error ? error->what() : "unknown");
    Simulation::Instance().SetLastError(text);
    if (Simulation::Instance().Log().On()) {
      // Logged in the same name(...) -> status form as other refused calls, followed by the error
      // text.
      Simulation::Instance().Log().Append(std::string(name) + "(...) -> 7 " + text);
    }
  } catch (...) {
  }
  return ToInt(Status::ERR_FAILED);
}

}  // namespace Sim
