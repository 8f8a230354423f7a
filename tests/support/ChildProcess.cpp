/*
 * Starts a program as a child process whose standard output and error share one pipe. A reader
 * thread copies everything from that pipe into a buffer guarded by a mutex and wakes waiters
 * through a condition variable. Lines, Output and WaitForLine read that buffer. WaitForExit caches
 * the exit code and then waits briefly for the reader to reach the pipe's end. Process handling is
 * written separately for Windows and POSIX, while the buffer logic below them is shared. The
 * destructor kills a process that still runs and joins the reader before releasing handles.
 */
#include "ChildProcess.h"

#include <algorithm>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace TestSupport {

#ifdef _WIN32

// outputRead is set to null when the reader closes it early, so the destructor closes it only
// once; exitCode caches the first exit that was seen.
struct ChildProcess::Native {
  PROCESS_INFORMATION process{};
  HANDLE outputRead = nullptr;
  std::optional<int> exitCode;
};

namespace {
// Quotes an argument that is empty or holds a blank, tab or quote, putting a backslash before each
// quote, so the child's command line splits it back into one argument; for example a b becomes "a
// b".
std::string Quote(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}
}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           std::optional<size_t> linesToRead)
    : native_(std::make_unique<Native>()), linesToRead_(linesToRead) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outputWrite = nullptr;
  if (!CreatePipe(&native_->outputRead, &outputWrite, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  // Only the write end goes to the child; the read end stays with this process.
  SetHandleInformation(native_->outputRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = outputWrite;
  startup.hStdError = outputWrite;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::string commandLine = Quote(program);
  for (const std::string& argument : arguments) commandLine += " " + Quote(argument);
  // Handle inheritance is on (TRUE), so the child gets the pipe's write end as its stdout and
  // stderr.
  const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &native_->process);
  // The parent's copy of the write end is closed at once; while any copy stays open, the reader
  // would never see the pipe end after the child exits.
  CloseHandle(outputWrite);
  if (!started) {
    CloseHandle(native_->outputRead);
    throw std::runtime_error("cannot start " + program);
  }
  // The reader uses this object, so the destructor must join it before members go away.
  reader_ = std::thread([this] { ReadOutput(); });
}

// If the process has not exited yet it is killed, and it is then waited for up to 10 s so its exit
// code and remaining output are collected before the reader is joined.
ChildProcess::~ChildProcess() {
  if (!WaitForExit(std::chrono::milliseconds(0))) Kill();
  WaitForExit(std::chrono::milliseconds(10000));
  if (reader_.joinable()) reader_.join();
  if (native_->outputRead != nullptr) CloseHandle(native_->outputRead);
  CloseHandle(native_->process.hProcess);
  CloseHandle(native_->process.hThread);
}

int32_t ChildProcess::Id() const noexcept { return static_cast<int32_t>(native_->process.dwProcessId); }

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  if (native_->exitCode) return native_->exitCode;
  if (WaitForSingleObject(native_->process.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(native_->process.hProcess, &code);
  // Cached so that later calls return without waiting and the output wait below runs once.
  native_->exitCode = static_cast<int>(code);
  // Lets the reader take in what the child wrote just before exiting, so Lines after an exit sees
  // the final output.
  WaitForOutputEnd();
  return native_->exitCode;
}

// 137 matches what the POSIX branch reports for SIGKILL (128 + 9), so a killed child shows the
// same code on both platforms.
void ChildProcess::Kill() { TerminateProcess(native_->process.hProcess, 137); }

void ChildProcess::ReadOutput() {
  char buffer[4096];
  DWORD got = 0;
  // ReadFile fails or returns 0 bytes once every write end is closed, which ends the loop.
  while (ReadFile(native_->outputRead, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    // Once linesToRead lines have come, the pipe is closed from this side and the child's later
    // output is lost.
    if (!Append(buffer, got)) {
      CloseHandle(native_->outputRead);
      native_->outputRead = nullptr;
      break;
    }
  }
  std::lock_guard lock(mutex_);
  outputClosed_ = true;
  changed_.notify_all();
}

std::string BuiltProgramPath(const std::string& directory, const std::string& name) {
  return directory + "/" + name + ".exe";
}

#else

struct ChildProcess::Native {
  pid_t pid = -1;
  int outputRead = -1;
  std::optional<int> exitCode;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           std::optional<size_t> linesToRead)
    : native_(std::make_unique<Native>()), linesToRead_(linesToRead) {
  int pipeEnds[2];
  // O_CLOEXEC keeps both original pipe ends out of the exec'd program; only the dup2 copies on
  // stdout and stderr survive exec, so the pipe ends when the child does.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // argv is built before fork so the child only calls dup2, execv and _exit; argv[0] is the
  // program path itself.
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    execv(program.c_str(), pointers.data());
    // Reached only when execv fails, so WaitForExit then reports 127.
    _exit(127);
  }
  // Without closing the parent's write end, read would never return 0 after the child exits.
  close(pipeEnds[1]);
  native_->pid = pid;
  native_->outputRead = pipeEnds[0];
  reader_ = std::thread([this] { ReadOutput(); });
}

// Same order as on Windows: kill if still running, wait, join the reader, then close the read end
// unless the reader already did.
ChildProcess::~ChildProcess() {
  if (!WaitForExit(std::chrono::milliseconds(0))) Kill();
  WaitForExit(std::chrono::milliseconds(10000));
  if (reader_.joinable()) reader_.join();
  if (native_->outputRead >= 0) close(native_->outputRead);
}

int32_t ChildProcess::Id() const noexcept { return static_cast<int32_t>(native_->pid); }

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  if (native_->exitCode) return native_->exitCode;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    // WNOHANG makes this a poll, rechecked every 2 ms until the deadline, so a timeout of 0 checks
    // exactly once.
    if (waitpid(native_->pid, &status, WNOHANG) == native_->pid) {
      // A normal exit gives its status; a signal gives 128 plus its number, so SIGKILL (9) gives
      // 137.
      native_->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      WaitForOutputEnd();
      return native_->exitCode;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ChildProcess::Kill() { kill(native_->pid, SIGKILL); }

void ChildProcess::ReadOutput() {
  char buffer[4096];
  while (true) {
    const ssize_t got = read(native_->outputRead, buffer, sizeof buffer);
    if (got <= 0) break;
    if (!Append(buffer, static_cast<size_t>(got))) {
      close(native_->outputRead);
      native_->outputRead = -1;
      break;
    }
  }
  std::lock_guard lock(mutex_);
  outputClosed_ = true;
  changed_.notify_all();
}

std::string BuiltProgramPath(const std::string& directory, const std::string& name) {
  return directory + "/" + name;
}

#endif

namespace {
// Only lines ended by a newline are returned, each without one trailing carriage return; for
// example a\r\nb\n gives a and b, while a\nb gives only a.
std::vector<std::string> SplitLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = output.find('\n', start);
    if (end == std::string::npos) break;
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}
}  // namespace

bool ChildProcess::Append(const char* bytes, size_t count) {
  std::lock_guard lock(mutex_);
  output_.append(bytes, count);
  changed_.notify_all();
  // Newlines are counted over the whole buffer each time; with linesToRead 3, the chunk that
  // brings the third newline returns false. With linesToRead 0 the first chunk already returns
  // false.
  return !linesToRead_ || static_cast<size_t>(std::count(output_.begin(), output_.end(), '\n')) < *linesToRead_;
}

void ChildProcess::WaitForOutputEnd() {
  // The process has ended, but the last of its output may still be in the pipe.
  std::unique_lock lock(mutex_);
  // Bounded at 5 s, so WaitForExit returns even if the pipe never closes.
  changed_.wait_for(lock, std::chrono::seconds(5), [this] { return outputClosed_; });
}

std::vector<std::string> ChildProcess::Lines() {
  std::lock_guard lock(mutex_);
  return SplitLines(output_);
}

// The whole output is split again on every wake and exact matches are counted, so lines written
// before the call count toward count.
bool ChildProcess::WaitForLine(const std::string& text, std::chrono::milliseconds timeout, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  while (true) {
    const std::vector<std::string> lines = SplitLines(output_);
    if (static_cast<size_t>(std::count(lines.begin(), lines.end(), text)) >= count) return true;
    // Once the reader has finished no more lines can come, so the wait ends with false.
    if (outputClosed_) return false;
    // wait_until releases the lock while blocked so the reader can append; reaching the deadline
    // ends the wait with false.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
  }
}

std::string ChildProcess::Output() {
  std::lock_guard lock(mutex_);
  return output_;
}

}  // namespace TestSupport
