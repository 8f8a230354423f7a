/*
 * Times the simulated library's own calls inside this process. It loads the library, resolves its
 * entry points, opens the named device, connects a CAN channel and installs a pass filter for the
 * reply identifier. It then runs a warm-up, times a loop of PassThruReadVersion calls as a whole,
 * and times each write-then-read pair in two separate halves. The three sums become mean
 * microseconds per call.
 */
#include "SimCost.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimJ2534.h"

namespace Tarvik32Bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace SimJ2534;

constexpr uint32_t kCan = 5;
constexpr uint32_t kPassFilter = 1;
constexpr uint8_t kRequest[] = {0x00, 0x00, 0x07, 0xE0, 0x02, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kReplyId[] = {0x00, 0x00, 0x07, 0xE8};
// The proxy reads into an area of 25 messages and asks for one slot more than the messages it
// wants on CAN (room for an indication).
constexpr uint32_t kReceiveSlots = 25;
constexpr uint32_t kSlotsAsked = 2;

// Owns one dlopen handle: RTLD_NOW resolves every symbol at load, so a broken library fails in the
// constructor, and copying is deleted so the handle is closed once.
struct Library {
  explicit Library(const std::string& path) : handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) throw std::runtime_error("cannot load " + path + ": " + ::dlerror());
  }
  ~Library() { ::dlclose(handle); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Fn must be the pointer type that matches the entry point; a missing name throws.
  template <typename Fn>
  Fn Get(const char* name) const {
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("no entry point ") + name);
    return reinterpret_cast<Fn>(symbol);
  }

  void* handle;
};

void Check(int32_t status, const char* call) {
  if (status != 0) throw std::runtime_error(std::string(call) + " returned " + std::to_string(status));
}

// data must fit the message's fixed Data array, since memcpy does not check its length.
PassThruMsgV0404 Message(std::span<const uint8_t> data) {
  PassThruMsgV0404 message{};
  message.ProtocolID = kCan;
  message.DataSize = static_cast<uint32_t>(data.size());
  std::memcpy(message.Data, data.data(), data.size());
  return message;
}

double MicrosecondsPerCall(Clock::duration total, int calls) {
  return std::chrono::duration<double, std::micro>(total).count() / calls;
}

}  // namespace

SimCallTimes MeasureSimCallTimes(const std::string& path, const std::string& deviceName, int calls) {
  Library library(path);
  const auto open = library.Get<PassThruOpenFn>("PassThruOpen");
  const auto close = library.Get<PassThruCloseFn>("PassThruClose");
  const auto connect = library.Get<PassThruConnectV0404Fn>("PassThruConnect");
  const auto startFilter = library.Get<PassThruStartMsgFilterV0404Fn>("PassThruStartMsgFilter");
  const auto writeMsgs = library.Get<PassThruWriteMsgsFn>("PassThruWriteMsgs");
  const auto readMsgs = library.Get<PassThruReadMsgsFn>("PassThruReadMsgs");
  const auto readVersion = library.Get<PassThruReadVersionFn>("PassThruReadVersion");

  uint32_t device = 0;
  Check(open(deviceName.c_str(), &device), "PassThruOpen");
  uint32_t channel = 0;
  Check(connect(device, kCan, 0, 500000, &channel), "PassThruConnect");
  const uint8_t mask[] = {0xFF, 0xFF, 0xFF, 0xFF};
  const PassThruMsgV0404 maskMessage = Message(mask);
  const PassThruMsgV0404 patternMessage = Message(kReplyId);
  uint32_t filter = 0;
  // An all-ones mask against kReplyId lets through only frames whose first four bytes equal
  // kReplyId.
  Check(startFilter(channel, kPassFilter, &maskMessage, &patternMessage, nullptr, &filter), "PassThruStartMsgFilter");

  // One buffer split into three 120-byte areas, at offsets 0, 120 and 240, for the three version
  // strings.
  std::vector<char> texts(3 * 120);
  auto versionOnce = [&] {
    Check(readVersion(device, texts.data(), texts.data() + 120, texts.data() + 240), "PassThruReadVersion");
  };
  const PassThruMsgV0404 request = Message(kRequest);
  auto area = std::make_unique<PassThruMsgV0404[]>(kReceiveSlots);
  Clock::duration writing{};
  Clock::duration reading{};
  auto pairOnce = [&] {
    const Clock::time_point start = Clock::now();
    uint32_t count = 1;
    Check(writeMsgs(channel, &request, &count, 100), "PassThruWriteMsgs");
    const Clock::time_point middle = Clock::now();
    count = kSlotsAsked;
    // count goes in as the slots asked and comes back as the messages read; a timeout of 0 returns
    // without waiting.
    Check(readMsgs(channel, area.get(), &count, 0), "PassThruReadMsgs");
    writing += middle - start;
    reading += Clock::now() - middle;
    // Asking for two slots lets an unexpected second message show up as a count of 2 instead of
    // going unnoticed.
    if (count != 1) throw std::runtime_error("PassThruReadMsgs read " + std::to_string(count) + " messages, not 1");
  };

  // Warm-up of calls / 10 rounds (100 for 1000 calls, none below 10), whose times the next line
  // discards.
  for (int i = 0; i < calls / 10; ++i) {
    versionOnce();
    pairOnce();
  }
  writing = reading = {};
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < calls; ++i) versionOnce();
  const Clock::duration versions = Clock::now() - start;
  for (int i = 0; i < calls; ++i) pairOnce();
  close(device);

  SimCallTimes times;
  times.ReadVersion = MicrosecondsPerCall(versions, calls);
  times.WriteMsgs = MicrosecondsPerCall(writing, calls);
  times.ReadMsgs = MicrosecondsPerCall(reading, calls);
  return times;
}

}  // namespace Tarvik32Bench
