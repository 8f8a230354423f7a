// The frame around every J2534 entry point: it refuses a call that overlaps another one, takes
// the outcome a test forced on the call (and waits its delay), lets the forced status and
// out-values replace the call's own, writes the call's line into the log, and keeps every
// exception inside the library. The texts of a line are given as callables and formed only when
// the call is logged: with the log off an entry point does no work for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "ForcedOutcome.h"
#include "J2534Status.h"

namespace Sim {

class EntryCall {
 public:
  // ioctl: the I/O control id of a PassThruIoctl call (forced outcomes may name one).
  explicit EntryCall(const char* name, uint32_t ioctl = 0);

  // The call was forced without "run": it is not carried out.
  bool Skipped() const { return forced_.has_value() && !forced_->Run; }

  // argsText() gives the arguments' text; it is called only when the call is logged, that is
  // when the log was on as the call began.
  template <class ArgsText>
  void Args(ArgsText&& argsText) {
    if (logged_) args_ = argsText();
  }

  // The call's result after the forced outcome: its status (0 for a skipped call with no
  // status given) and the out-values, merged. Giving messages (or values) without a count
  // makes their number the count.
  int32_t Settle(int32_t status, OutValues& outs);

  // Logs "Name(args) -> status outs" and returns the status; outsText() gives the out-values'
  // text (" num=1") and is called only when the call is logged.
  template <class OutsText>
  int32_t Finish(int32_t status, OutsText&& outsText) {
    if (logged_) Write(status, outsText());
    return status;
  }
  int32_t Finish(int32_t status) {
    if (logged_) Write(status, {});
    return status;
  }

  // A refusal of the entry point itself (a null pointer, a bad structure): the status, with
  // the reason as the last-error text.
  static int32_t Refuse(Status status, const std::string& reason);

  // Turns an exception that reached the entry point into ERR_FAILED with its text.
  static int32_t Internal(const char* name, const std::exception* error) noexcept;

 private:
  void Write(int32_t status, const std::string& outsText);

  const char* name_;
  bool logged_;
  std::string args_;
  std::optional<ForcedOutcome> forced_;
};

// Marks one entry point call as in progress for its lifetime. The library serves one call at a
// time, as the standard allows a device to: a call that starts while another is still running
// (on another thread) is refused, so a test sees whether its caller ever overlaps calls.
class CallInProgress {
 public:
  CallInProgress() noexcept : alone_(active_.fetch_add(1) == 0) {}
  ~CallInProgress() { active_.fetch_sub(1); }
  CallInProgress(const CallInProgress&) = delete;
  CallInProgress& operator=(const CallInProgress&) = delete;

  bool Alone() const noexcept { return alone_; }
  static uint32_t Active() noexcept { return static_cast<uint32_t>(active_.load()); }

  // ERR_CONCURRENT_API_CALL, logged as "Name(...) -> 38", with a last-error text that says so.
  static int32_t Refuse(const char* name) noexcept;

 private:
  static std::atomic<int32_t> active_;
  bool alone_;
};

// Runs an entry point's body inside its frame; nothing thrown leaves the library.
template <class Body>
int32_t RunEntry(const char* name, uint32_t ioctl, Body&& body) noexcept {
  const CallInProgress inProgress;
  if (!inProgress.Alone()) return CallInProgress::Refuse(name);
  try {
    EntryCall call(name, ioctl);
    return body(call);
  } catch (const std::exception& e) {
    return EntryCall::Internal(name, &e);
  } catch (...) {
    return EntryCall::Internal(name, nullptr);
  }
}

}  // namespace Sim
