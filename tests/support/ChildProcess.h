// Test tooling: runs a program as a child process with its standard output captured line by
// line, so that end-to-end tests can watch its log, its exit and its exit code.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

class ChildProcess {
 public:
  // Starts program with the arguments (no shell); raises std::runtime_error when it cannot.
  // With linesToRead, the output pipe is closed once that many lines have come, as a parent
  // does that reads a few lines and then stops listening; later output is lost.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               std::optional<size_t> linesToRead = std::nullopt);
  ~ChildProcess();  // kills the process if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int32_t Id() const noexcept;

  // The exit code once the process has ended within the timeout; none while it still runs.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  void Kill();

  // Every complete line the process has written so far (without line ends).
  std::vector<std::string> Lines();
  // Waits until a line equal to text has been written (count times in all); true when it came
  // within the timeout.
  bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout, size_t count = 1);
  // Everything written so far, as it came.
  std::string Output();

 private:
  struct Native;
  void ReadOutput();
  // Appends output; false once linesToRead lines have come.
  bool Append(const char* bytes, size_t count);
  void WaitForOutputEnd();

  std::unique_ptr<Native> native_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool outputClosed_ = false;
  std::optional<size_t> linesToRead_;
};

// The path of a program built next to the test programs (adds .exe on Windows).
std::string BuiltProgramPath(const std::string& directory, const std::string& name);

}  // namespace TestSupport
