// The log of J2534 calls that tests read back: one text line per call, with its arguments, the
// contents of the structures passed, its status and its out-values. The newest lines are kept
// when the log grows past its limit.
#pragma once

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

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

}  // namespace Sim
