// The bounded log of calls.
#include "CallLog.h"

namespace Sim {

void CallLog::Append(std::string line) {
  std::lock_guard lock(mutex_);
  // Dropping the oldest line before appending keeps the deque at most kMaxLines long, so only the
  // newest 20000 calls survive.
  if (lines_.size() >= kMaxLines) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::string CallLog::Text() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += '\n';
  }
  return text;
}

void CallLog::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace Sim
