// The log of J2534 calls that tests read back: one text line per call, with its arguments, the
// contents of the structures passed, its status and its out-values. The newest lines are kept
// when the log grows past its limit. A test (or a benchmark, which should measure the caller and
// not the log) may switch it off; the entry points then form no text for it at all.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace Sim {

class CallLog {
 public:
  static constexpr size_t kMaxLines = 20000;

  void Append(std::string line);
  // Every line, each ended by a line feed.
  std::string Text() const;
  void Clear();

  // Whether calls are logged (on after loading and after every reset). Lines already kept stay.
  bool On() const { return on_.load(std::memory_order_relaxed); }
  void SetOn(bool on) { on_.store(on, std::memory_order_relaxed); }

 private:
  std::atomic<bool> on_{true};
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

}  // namespace Sim
