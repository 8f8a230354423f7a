// tarvik32-bench: the round trip of back-to-back commands through the real tarvik32 program and
// the simulated J2534 library, measured against the floor of a raw loopback TCP ping-pong with
// the same request and response sizes. The proxy and the echo process are children of this
// program; run it pinned to one CPU (bench/run does: taskset) so that all three share it.
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "CpuTime.h"
#include "EchoServer.h"
#include "FrameConnection.h"
#include "FrameLayout.h"
#include "ProxyClient.h"
#include "ProxyProcess.h"
#include "Samples.h"
#include "SimCost.h"

namespace Tarvik32Bench {

namespace {

using Clock = std::chrono::steady_clock;
using Tarvik32Client::PayloadWriter;
using Tarvik32Client::ProxyClient;

// Opcodes and J2534 numbers the session uses.
constexpr int32_t kLoadFromXml = 1;
constexpr int32_t kOpen = 2;
constexpr int32_t kClose = 3;
constexpr int32_t kConnect = 4;
constexpr int32_t kReadVersion = 8;
constexpr int32_t kWriteMessage = 9;
constexpr int32_t kReadMessages = 10;
constexpr int32_t kStartMessageFilter = 11;
constexpr int32_t kCan = 5;
constexpr int32_t kPassFilter = 1;
constexpr int32_t kStatusSuccess = 1;
// TesterPresent (3E 00) as a single ISO-TP frame to the simulated ECU's physical id 0x7E0, and
// the reply it gives at once from 0x7E8 (7E 00, padded with AA). The ECU is told to answer
// without latency, so that a read measures the proxy and not the ECU. (A loopback echo would be
// the other choice, but the proxy's read drops echoes with the indications.)
constexpr uint8_t kRequest[] = {0x00, 0x00, 0x07, 0xE0, 0x02, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kReply[] = {0x00, 0x00, 0x07, 0xE8, 0x02, 0x7E, 0x00, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
// The device to open, with the scenario statements (after the '|') that take the ECU's latency
// away and switch the library's call log off: formatting every call into a text line is test
// tooling that a vendor library does not have, and it would be counted as the proxy's time.
constexpr const char* kDeviceName = "SimJ2534|ecu on latency=0; log off";

struct Options {
  int32_t Samples = 20000;  // per kind
  int32_t Block = 50;       // back-to-back samples of one kind before the next kind's turn
  int32_t Warmup = 2000;
  int32_t Burst = 100000;   // back-to-back ReadVersion commands timed as a whole
  std::string Program = TARVIK32_PROGRAM;
  std::string Library = SIM_J2534_V404_LIBRARY;
  bool Check = false;
};

[[noreturn]] void Usage(const char* name) {
  std::fprintf(stderr,
               "usage: %s [--samples N] [--block N] [--warmup N] [--burst N] [--proxy PATH] [--library PATH] "
               "[--check]\n"
               "  Run pinned to one CPU, e.g. taskset -c 2 %s (bench/run does so).\n"
               "  --check: exit 3 when a goal is missed (median ratio above 1.3, or fewer than 50000\n"
               "           ReadVersion commands per second).\n",
               name, name);
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(argv[0]);
      return argv[++i];
    };
    auto count = [&]() {
      const std::string text = value();
      char* end = nullptr;
      const long parsed = std::strtol(text.c_str(), &end, 10);
      if (end == text.c_str() || *end != '\0' || parsed < 1 || parsed > 100000000) Usage(argv[0]);
      return static_cast<int32_t>(parsed);
    };
    if (argument == "--samples") options.Samples = count();
    else if (argument == "--block") options.Block = count();
    else if (argument == "--warmup") options.Warmup = count();
    else if (argument == "--burst") options.Burst = count();
    else if (argument == "--proxy") options.Program = value();
    else if (argument == "--library") options.Library = value();
    else if (argument == "--check") options.Check = true;
    else Usage(argv[0]);
  }
  return options;
}

int32_t Int32At(std::span<const uint8_t> bytes, size_t offset) {
  if (offset + 4 > bytes.size()) throw std::runtime_error("response too short");
  return FrameLayout::Int32At(bytes.data() + offset);
}

int32_t StatusOf(std::span<const uint8_t> response) { return Int32At(response, FrameLayout::kResponseStatus); }
// The frames the client hands out are whole: the payload lies between the header and the end byte.
std::span<const uint8_t> PayloadOf(std::span<const uint8_t> response) {
  return response.subspan(FrameLayout::kResponseHeader, response.size() - FrameLayout::kResponseHeader - 1);
}

void ExpectSuccess(std::span<const uint8_t> response, const char* command) {
  if (StatusOf(response) != kStatusSuccess) {
    throw std::runtime_error(std::string(command) + " answered status " + std::to_string(StatusOf(response)));
  }
}

// The ReadMessages result must be the one reply to the write before it.
void ExpectOneReply(std::span<const uint8_t> response) {
  ExpectSuccess(response, "ReadMessages");
  const std::span<const uint8_t> payload = PayloadOf(response);
  // Elapsed time (4 bytes), response-pending flag (1), message count at 5.
  const int32_t count = Int32At(payload, 5);
  if (count != 1) throw std::runtime_error("ReadMessages returned " + std::to_string(count) + " messages, not 1");
}

std::string XmlEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string DeviceDefinition(const std::string& library) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<Device>\n"
         "  <Vendor>Tarvik test tooling</Vendor>\n"
         "  <Name>Simulated J2534 04.04 device</Name>\n"
         "  <ConfigApplication></ConfigApplication>\n"
         "  <FunctionLibrary>" +
         XmlEscaped(library) +
         "</FunctionLibrary>\n"
         "  <DeviceApiNameDesignation>" +
         std::string(kDeviceName) +
         "</DeviceApiNameDesignation>\n"
         "  <J2534Version>0</J2534Version>\n"
         "  <J2534PlatformTarget>0</J2534PlatformTarget>\n"
         "  <Protocols><Protocol name=\"CAN\" count=\"1\"/></Protocols>\n"
         "</Device>\n";
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The command frames that are timed, built once.
struct Commands {
  std::vector<uint8_t> ReadVersion;
  std::vector<uint8_t> Write;
  std::vector<uint8_t> Read;
  std::vector<uint8_t> Drain;  // a read of everything waiting, for the check at the end
};

// Loads and opens the simulated device and connects a CAN channel on which each TesterPresent
// written gets one reply; returns the frames of the timed commands.
Commands SetUpSession(FrameConnection& proxy, const Options& options) {
  auto call = [&](int32_t opCode, std::span<const uint8_t> payload, const char* name) {
    const std::vector<uint8_t> frame = ProxyClient::Frame(opCode, payload);
    const std::span<const uint8_t> response = proxy.RoundTrip(frame);
    if (StatusOf(response) != kStatusSuccess) {
      Tarvik32Client::Response decoded;
      decoded.Status = StatusOf(response);
      const std::span<const uint8_t> errorPayload = PayloadOf(response);
      decoded.Payload.assign(errorPayload.begin(), errorPayload.end());
      std::string message;
      try {
        message = decoded.ErrorMessage();
      } catch (const std::exception&) {
      }
      throw std::runtime_error(std::string(name) + " failed with status " + std::to_string(decoded.Status) + ": " +
                               message);
    }
    return std::vector<uint8_t>(PayloadOf(response).begin(), PayloadOf(response).end());
  };

  call(kLoadFromXml, Bytes(DeviceDefinition(options.Library)), "LoadFromXml");
  call(kOpen, {}, "Open");
  const std::vector<uint8_t> channelBytes =
      call(kConnect, PayloadWriter().Int32(kCan).Int32(0).Int32(500000).Data(), "Connect");
  const int32_t channel = Int32At(channelBytes, 0);
  const uint8_t mask[] = {0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t pattern[] = {kReply[0], kReply[1], kReply[2], kReply[3]};
  PayloadWriter filter;
  filter.Int32(channel).Int32(kPassFilter).Byte(0).TxMessage(kCan, 0, 0, mask).TxMessage(kCan, 0, 0, pattern);
  call(kStartMessageFilter, filter.Data(), "StartMessageFilter");

  Commands commands;
  commands.ReadVersion = ProxyClient::Frame(kReadVersion, {});
  // Target, message, then the write options: timeout 100 ms, no buffer cleared.
  commands.Write = ProxyClient::Frame(
      kWriteMessage, PayloadWriter().Target(channel).TxMessage(kCan, 0, 4, kRequest).Int32(100).Int32(0).Data());
  // Target, protocol, then the read options: timeout 0 (return at once), at most one message.
  commands.Read =
      ProxyClient::Frame(kReadMessages, PayloadWriter().Target(channel).Int32(kCan).Int32(0).Int32(1).Data());
  // Timeout 0, as many messages as the device hands out in one read.
  commands.Drain =
      ProxyClient::Frame(kReadMessages, PayloadWriter().Target(channel).Int32(kCan).Int32(0).Int32(0).Data());

  // The ECU's reply is what the benchmark's reads will see; make sure it is.
  ExpectSuccess(proxy.RoundTrip(commands.Write), "WriteMessage");
  const std::span<const uint8_t> read = proxy.RoundTrip(commands.Read);
  ExpectOneReply(read);
  const Tarvik32Client::Messages messages = ProxyClient::DecodeMessages(PayloadOf(read));
  if (messages.Items.at(0).Data != std::vector<uint8_t>(std::begin(kReply), std::end(kReply))) {
    throw std::runtime_error("the message read back is not the ECU's reply to TesterPresent");
  }
  return commands;
}

// One server to time against, the proxy or the echo process, and its round trips.
struct Target {
  FrameConnection* Connection;
  Samples Version;
  Samples Write;
  Samples Read;
  Samples Pair;  // the write and the read that follows it, as one sample

  void VersionOnce(const Commands& commands) {
    const Clock::time_point start = Clock::now();
    const std::span<const uint8_t> response = Connection->RoundTrip(commands.ReadVersion);
    const Clock::time_point end = Clock::now();
    Version.Add(end - start);
    ExpectSuccess(response, "ReadVersion");
  }

  void PairOnce(const Commands& commands) {
    const Clock::time_point start = Clock::now();
    const std::span<const uint8_t> written = Connection->RoundTrip(commands.Write);
    const Clock::time_point middle = Clock::now();
    const int32_t writeStatus = StatusOf(written);
    const std::span<const uint8_t> read = Connection->RoundTrip(commands.Read);
    const Clock::time_point end = Clock::now();
    Write.Add(middle - start);
    Read.Add(end - middle);
    Pair.Add(end - start);
    if (writeStatus != kStatusSuccess) throw std::runtime_error("WriteMessage answered status " + std::to_string(writeStatus));
    ExpectOneReply(read);
  }
};

// The response frames the proxy gave, for the echo process to answer with.
std::map<int32_t, std::vector<uint8_t>> CapturedResponses(FrameConnection& proxy, const Commands& commands) {
  std::map<int32_t, std::vector<uint8_t>> responses;
  auto capture = [&](int32_t opCode, const std::vector<uint8_t>& frame) {
    const std::span<const uint8_t> response = proxy.RoundTrip(frame);
    responses[opCode].assign(response.begin(), response.end());
  };
  capture(kReadVersion, commands.ReadVersion);
  capture(kWriteMessage, commands.Write);
  capture(kReadMessages, commands.Read);
  ExpectOneReply(responses[kReadMessages]);
  return responses;
}

// The single CPU this process may run on, or none when it may run on several.
std::optional<int> PinnedCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) != 1) return std::nullopt;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return std::nullopt;
}

void PrintRow(const char* kind, const char* server, const Samples& samples) {
  std::printf("  %-22s %-6s %9.2f %9.2f %9.2f %9.2f\n", kind, server, samples.Median(), samples.Percentile(99.0),
              samples.Mean(), samples.Min());
}

void PrintRatio(const char* kind, const Samples& proxy, const Samples& floor) {
  std::printf("  %-22s %-6s %9.2f %9.2f %9.2f %9.2f\n", kind, "ratio", proxy.Median() / floor.Median(),
              proxy.Percentile(99.0) / floor.Percentile(99.0), proxy.Mean() / floor.Mean(), proxy.Min() / floor.Min());
}

int Run(const Options& options) {
  const std::optional<int> cpu = PinnedCpu();
  utsname system{};
  ::uname(&system);
  std::printf("tarvik32 round-trip benchmark: %s %s, %ld CPUs\n", system.sysname, system.release,
              ::sysconf(_SC_NPROCESSORS_ONLN));
  if (cpu) {
    std::printf("client, proxy and echo process pinned to CPU %d\n", *cpu);
  } else {
    std::printf("WARNING: not pinned to one CPU; cross-CPU wake-ups will dominate the figures "
                "(run through bench/run, or taskset -c N)\n");
  }
  std::printf("proxy: %s\nlibrary: %s (API 04.04)\n", options.Program.c_str(), options.Library.c_str());

  ProxyProcess proxyProcess(options.Program);
  FrameConnection proxy = FrameConnection::Connect(proxyProcess.Port(), 5000);
  const Commands commands = SetUpSession(proxy, options);
  const std::map<int32_t, std::vector<uint8_t>> responses = CapturedResponses(proxy, commands);
  std::printf("session: CAN channel, 500 kbit/s, pass filter on id 0x7E8; each WriteMessage sends TesterPresent "
              "to 0x7E0,\n  the ECU answers at once (latency 0), and the ReadMessages after it (timeout 0, at most "
              "1 message) returns the reply\n");
  std::printf("sizes (command -> response bytes): ReadVersion %zu -> %zu, WriteMessage %zu -> %zu, ReadMessages "
              "%zu -> %zu\n",
              commands.ReadVersion.size(), responses.at(kReadVersion).size(), commands.Write.size(),
              responses.at(kWriteMessage).size(), commands.Read.size(), responses.at(kReadMessages).size());

  std::optional<EchoServer> echoServer;
  echoServer.emplace(responses);
  FrameConnection echo = FrameConnection::Connect(echoServer->Port(), 5000);

  Target proxyTarget{&proxy, {}, {}, {}, {}};
  Target floorTarget{&echo, {}, {}, {}, {}};
  for (Target* target : {&proxyTarget, &floorTarget}) {
    for (int32_t i = 0; i < options.Warmup; ++i) {
      target->VersionOnce(commands);
      target->PairOnce(commands);
    }
    target->Version = target->Write = target->Read = target->Pair = Samples();
    for (Samples* samples : {&target->Version, &target->Write, &target->Read, &target->Pair}) {
      samples->Reserve(static_cast<size_t>(options.Samples));
    }
  }

  // Kinds take turns block by block, each block starting the rotation one kind later, so that
  // machine noise falls on the proxy and on the floor alike.
  const std::function<void()> kinds[] = {
      [&] { proxyTarget.VersionOnce(commands); },
      [&] { floorTarget.VersionOnce(commands); },
      [&] { proxyTarget.PairOnce(commands); },
      [&] { floorTarget.PairOnce(commands); },
  };
  constexpr int kKinds = 4;
  const int32_t blocks = (options.Samples + options.Block - 1) / options.Block;
  for (int32_t block = 0; block < blocks; ++block) {
    const int32_t size = std::min(options.Block, options.Samples - block * options.Block);
    for (int k = 0; k < kKinds; ++k) {
      const auto& kind = kinds[(block + k) % kKinds];
      for (int32_t i = 0; i < size; ++i) kind();
    }
  }

  // Throughput: ReadVersion back to back, timed as a whole, in turns with the floor.
  // The processes' time on the CPU is taken along, to split a round trip between them.
  struct Burst {
    FrameConnection* Connection;
    pid_t Server;
    Samples::Duration Wall{};
    std::chrono::nanoseconds ServerCpu{};
    std::chrono::nanoseconds ClientCpu{};
  };
  Burst proxyBurst{&proxy, proxyProcess.Id()};
  Burst floorBurst{&echo, echoServer->Id()};
  constexpr int kBurstTurns = 5;
  const int32_t perTurn = std::max(1, options.Burst / kBurstTurns);
  for (int turn = 0; turn < kBurstTurns; ++turn) {
    for (Burst* burst : {&proxyBurst, &floorBurst}) {
      const auto serverCpu = ProcessCpuTime(burst->Server);
      const auto clientCpu = ProcessCpuTime(::getpid());
      const Clock::time_point start = Clock::now();
      for (int32_t i = 0; i < perTurn; ++i) burst->Connection->RoundTrip(commands.ReadVersion);
      burst->Wall += Clock::now() - start;
      burst->ServerCpu += ProcessCpuTime(burst->Server) - serverCpu;
      burst->ClientCpu += ProcessCpuTime(::getpid()) - clientCpu;
    }
  }
  const double burstCommands = static_cast<double>(perTurn) * kBurstTurns;
  const double proxyRate = burstCommands / std::chrono::duration<double>(proxyBurst.Wall).count();
  const double floorRate = burstCommands / std::chrono::duration<double>(floorBurst.Wall).count();
  auto perCommand = [&](std::chrono::nanoseconds time) {
    return std::chrono::duration<double, std::micro>(time).count() / burstCommands;
  };

  // Nothing may be left behind in the channel: every reply was read by the read after its write.
  const std::span<const uint8_t> left = proxy.RoundTrip(commands.Drain);
  ExpectSuccess(left, "ReadMessages");
  const int32_t leftOver = Int32At(PayloadOf(left), 5);

  proxy.Send(ProxyClient::Frame(kClose, {}));
  const bool closed = proxy.WaitClosed(5000);
  echo.Close();
  echoServer.reset();

  std::printf("\n%d samples of each kind, interleaved in blocks of %d, after %d warm-up rounds\n", options.Samples,
              options.Block, options.Warmup);
  std::printf("  %-22s %-6s %9s %9s %9s %9s   (microseconds)\n", "round trip", "server", "median", "p99", "mean",
              "min");
  PrintRow("ReadVersion", "proxy", proxyTarget.Version);
  PrintRow("", "floor", floorTarget.Version);
  PrintRatio("", proxyTarget.Version, floorTarget.Version);
  PrintRow("WriteMessage+ReadMsgs", "proxy", proxyTarget.Pair);
  PrintRow("", "floor", floorTarget.Pair);
  PrintRatio("", proxyTarget.Pair, floorTarget.Pair);
  PrintRow("  WriteMessage alone", "proxy", proxyTarget.Write);
  PrintRow("", "floor", floorTarget.Write);
  PrintRow("  ReadMessages alone", "proxy", proxyTarget.Read);
  PrintRow("", "floor", floorTarget.Read);
  std::printf("\nback to back, %.0f ReadVersion commands: %.0f commands/s through the proxy, %.0f round trips/s on "
              "the floor\n",
              burstCommands, proxyRate, floorRate);
  std::printf("  time on the CPU per round trip: proxy %.2f + client %.2f of %.2f microseconds; echo %.2f + client "
              "%.2f of %.2f\n",
              perCommand(proxyBurst.ServerCpu), perCommand(proxyBurst.ClientCpu), 1e6 / proxyRate,
              perCommand(floorBurst.ServerCpu), perCommand(floorBurst.ClientCpu), 1e6 / floorRate);
  if (leftOver != 0) std::printf("WARNING: %d messages were left unread in the channel\n", leftOver);
  if (!closed) std::printf("WARNING: the proxy did not close the connection after Close\n");

  // The library's own time, measured last so that it disturbs nothing else.
  const SimCallTimes sim = MeasureSimCallTimes(options.Library, kDeviceName, 20000);
  const double simPair = sim.WriteMsgs + sim.ReadMsgs;
  std::printf("\nthe simulated library's own time per call (called directly in a loop, mean): PassThruReadVersion "
              "%.2f,\n  PassThruWriteMsgs %.2f, PassThruReadMsgs %.2f microseconds\n",
              sim.ReadVersion, sim.WriteMsgs, sim.ReadMsgs);
  std::printf("the proxy's median less that time: ReadVersion %.2f (%.2fx the floor), WriteMessage+ReadMessages "
              "%.2f (%.2fx)\n",
              proxyTarget.Version.Median() - sim.ReadVersion,
              (proxyTarget.Version.Median() - sim.ReadVersion) / floorTarget.Version.Median(),
              proxyTarget.Pair.Median() - simPair, (proxyTarget.Pair.Median() - simPair) / floorTarget.Pair.Median());

  const double versionRatio = proxyTarget.Version.Median() / floorTarget.Version.Median();
  const double pairRatio = proxyTarget.Pair.Median() / floorTarget.Pair.Median();
  const bool versionMet = versionRatio <= 1.3;
  const bool pairMet = pairRatio <= 1.3;
  const bool rateMet = proxyRate >= 50000.0;
  std::printf("\ngoal: median at most 1.3x the floor: ReadVersion %.2fx %s, WriteMessage+ReadMessages %.2fx %s\n",
              versionRatio, versionMet ? "met" : "MISSED", pairRatio, pairMet ? "met" : "MISSED");
  std::printf("goal: at least 50000 ReadVersion commands/s: %.0f %s\n", proxyRate, rateMet ? "met" : "MISSED");
  if (!cpu) std::printf("(not pinned to one CPU: the figures are not comparable)\n");
  return options.Check && !(versionMet && pairMet && rateMet) ? 3 : 0;
}

}  // namespace

}  // namespace Tarvik32Bench

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    return Tarvik32Bench::Run(Tarvik32Bench::ParseOptions(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarvik32-bench: %s\n", error.what());
    return 1;
  }
}
