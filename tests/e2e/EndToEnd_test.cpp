// The real tarvik32 as a child process: whole sessions over TCP against the simulated library
// of both API versions, its debug lines and their order, and every way the process ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ApiParamName.h"
#include "E2eSupport.h"
#include "HexBytes.h"
#include "ServerTestSupport.h"
#include "SimDefinition.h"
#include "SessionSteps.h"
#include "SimLibrary.h"
#include "TemporaryFolder.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace EndToEnd {
namespace {

using namespace std::chrono_literals;
using namespace TestSupport;
using Tarvik32Client::PayloadWriter;
using Tarvik32Client::ProxyClient;

std::vector<std::string> ProcessingLines(const std::vector<std::string>& lines) {
  std::vector<std::string> commands;
  for (const std::string& line : lines) {
    if (line.rfind("Processing command ", 0) == 0) commands.push_back(line.substr(19));
  }
  return commands;
}

class SessionTest : public testing::TestWithParam<SimApi> {};

void RunWholeSessions(SimApi api, ProxyProcess& proxy, int32_t port);

TEST_P(SessionTest, WholeSessionsWithTheSimulatedDevice) {
  const int32_t port = FreePort();
  ProxyProcess proxy({"-pid", std::to_string(OwnProcessId()), "-tcpport", std::to_string(port), "-debug"});
  try {
    RunWholeSessions(GetParam(), proxy, port);
  } catch (const std::exception& error) {
    FAIL() << error.what() << "\nproxy output:\n" << proxy.Process().Output();
  }
}

void RunWholeSessions(SimApi api, ProxyProcess& proxy, int32_t port) {
  ChildProcess& process = proxy.Process();
  ASSERT_TRUE(process.WaitForLine("State: WaitingForConnection", 20s)) << process.Output();
  const std::vector<std::string> startLines = {
      "Parent process id: " + std::to_string(OwnProcessId()),
      "Tcp port: " + std::to_string(port),
      "IsDebug: True",
      "State: Starting",
      "State: WaitingForConnection",
  };
  EXPECT_EQ(process.Lines(), startLines);

  {
    ProxyClient client = proxy.Connect(port);
    LoadAndOpen(client, api);
    EXPECT_EQ(client.Call(kReadBatteryVoltage).Frame, Hex("FE 12000000 EDFFFFFF 01000000 04000000 38310000 21"));
    const auto version = client.Call(kReadVersion);
    EXPECT_EQ(version.Status, 1);

    const IsoChannel channel = OpenIsoChannel(client, api);
    EXPECT_EQ(client.Call(kSetConfiguration, PayloadWriter().Int32(channel.ChannelId).Int32(1).Int32(3).Int32(0).Data())
                  .Frame,
              Hex("FE 11000000 EEFFFFFF 01000000 00000000 21"));
    const auto dataRate =
        client.Call(kReadConfiguration, PayloadWriter().Int32(channel.ChannelId).Int32(1).Int32(1).Data());
    EXPECT_EQ(dataRate.Frame, Hex("FE 10000000 EFFFFFFF 01000000 0C000000 01000000 01000000 20A10700 21"));
    const auto both =
        client.Call(kReadConfiguration, PayloadWriter().Int32(channel.ChannelId).Int32(2).Int32(1).Int32(3).Data());
    EXPECT_EQ(both.Payload, Hex("02000000 01000000 20A10700 03000000 00000000"));

    EXPECT_EQ(WriteRequest(client, channel, Hex("22F190")).Frame, Hex("FE 09000000 F6FFFFFF 01000000 00000000 21"));
    const auto vin = ReadReplies(client, channel, 1000, 1);
    ASSERT_EQ(vin.Items.size(), 1u);
    EXPECT_EQ(vin.Items[0].Data, Concat(Hex("000007E8 62F190"), Ascii("TRVK32SIMJ2534001")));

    EXPECT_EQ(WriteRequest(client, channel, Hex("22F199")).Status, 1);
    const auto pending = ReadReplies(client, channel, 1000, 1);
    EXPECT_TRUE(pending.ResponsePending);
    ASSERT_EQ(pending.Items.size(), 1u);
    EXPECT_EQ(pending.Items[0].Data, Hex("000007E8 62F199 20260115"));

    PayloadWriter periodic;
    periodic.Int32(channel.MessageChannel()).TxMessage(kIso15765, 0, 4, Hex("000007E0 3E00")).Int32(25);
    const auto started = client.Call(kStartPeriodicMessage, periodic.Data());
    ASSERT_EQ(started.Status, 1);
    // A few repetitions go out meanwhile. The reply to the first is due when the message starts,
    // before any reply to the request written after the pause, however slow the machine.
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(WriteRequest(client, channel, Hex("22F190")).Status, 1);
    const auto mixed = ReadReplies(client, channel, 1000, 1);
    ASSERT_GE(mixed.Items.size(), 2u);
    EXPECT_EQ(mixed.Items.front().Data, Hex("000007E8 7E00"));
    EXPECT_EQ(mixed.Items.back().Data, vin.Items[0].Data);
    EXPECT_EQ(client.Call(kStopPeriodicMessage,
                          PayloadWriter().Int32(channel.MessageChannel()).Int32(started.Value()).Data())
                  .Status,
              1);

    // A refused protocol id: a general error carrying the message, and an error line.
    const auto refused = client.Call(kConnect, PayloadWriter().Int32(11).Int32(0).Int32(500000).Data());
    EXPECT_EQ(refused.Status, 4);
    EXPECT_EQ(refused.ErrorMessage(), "Invalid protocol ID: 11");

    client.Send(kClose);
    EXPECT_TRUE(client.WaitClosed(5000));
  }

  // The next client finds the proxy waiting again and loads a device of its own. (A client
  // that connects before the old listener is closed would be cut off with it.)
  ASSERT_TRUE(process.WaitForLine("State: WaitingForConnection", 10s, 2));
  {
    ProxyClient client = proxy.Connect(port);
    LoadAndOpen(client, api);
    EXPECT_EQ(client.Call(kReadVersion).Status, 1);
    client.Send(kClose);
    EXPECT_TRUE(client.WaitClosed(5000));
  }
  // The third listener's state line is the last the session writes.
  ASSERT_TRUE(process.WaitForLine("State: WaitingForConnection", 10s, 3));

  const std::vector<std::string> lines = process.Lines();
  const std::vector<std::string> first = {"LoadFromXml", "Open", "ReadBatteryVoltage", "ReadVersion", "Connect"};
  const std::vector<std::string> configuration = {"SetConfiguration", "ReadConfiguration", "ReadConfiguration",
                                                   "WriteMessage", "ReadMessages"};
  const auto commands = ProcessingLines(lines);
  ASSERT_GE(commands.size(), first.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), commands.begin()));
  EXPECT_NE(std::search(commands.begin(), commands.end(), configuration.begin(), configuration.end()), commands.end());
  EXPECT_EQ(commands.back(), "Close");
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "Close"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Invalid protocol ID: 11"), 1);
  const auto close = std::find(lines.begin(), lines.end(), "Close received. Closing connection");
  ASSERT_NE(close, lines.end());
  ASSERT_NE(close + 1, lines.end());
  EXPECT_EQ(*(close + 1), "State: WaitingForConnection");
  EXPECT_FALSE(process.WaitForExit(0ms).has_value());
}

INSTANTIATE_TEST_SUITE_P(BothApiVersions, SessionTest, testing::Values(SimApi::V0404, SimApi::V0500), ApiParamName);

TEST_P(SessionTest, TheExampleClientCompletesASession) {
  const TemporaryFolder folder("e2e-client");
  const std::string definition = (folder.Path() / "definition.xml").string();
  std::ofstream(definition) << SimDefinitionXml(GetParam());
  const int32_t port = FreePort();
  ProxyProcess proxy({"-pid", std::to_string(OwnProcessId()), "-tcpport", std::to_string(port), "-debug"});
  ASSERT_TRUE(proxy.Process().WaitForLine("State: WaitingForConnection", 20s));
  ChildProcess client(ClientProgramPath(), {"-port", std::to_string(port), definition});
  const auto code = client.WaitForExit(30s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << client.Output();
  const auto lines = client.Lines();
  ASSERT_EQ(lines.size(), 5u) << client.Output();
  EXPECT_EQ(lines[0], std::string("firmware SIM FW 1.0.0, library SIM DLL 1.0.0, API ") +
                          (GetParam() == SimApi::V0404 ? "04.04" : "05.00"));
  EXPECT_EQ(lines[1], "battery 12.600 V");
  EXPECT_EQ(lines[3], "  00 00 07 E8 62 F1 90 54 52 56 4B 33 32 53 49 4D 4A 32 35 33 34 30 30 31 ");
  EXPECT_EQ(lines[4], "closed");
  EXPECT_TRUE(proxy.Process().WaitForLine("Close received. Closing connection", 10s));
}

// A definition the example client cannot read is a clear error before any connection: a folder
// (which opens on POSIX systems and fails in the read) as much as a missing file.
TEST(ExampleClient, ADefinitionThatCannotBeReadIsAClearError) {
  const TemporaryFolder folder("e2e-client");
  for (const std::string& path : {folder.Path().string(), (folder.Path() / "missing.xml").string()}) {
    ChildProcess client(ClientProgramPath(), {"-port", "1", path});
    const auto code = client.WaitForExit(30s);
    ASSERT_TRUE(code.has_value()) << path;
    EXPECT_EQ(*code, 2) << client.Output();
    EXPECT_EQ(client.Lines(), std::vector<std::string>{"cannot read " + path}) << client.Output();
  }
}

TEST(ProcessEnd, ParentExitWhileAClientIsIdleEndsItPromptly) {
  ChildProcess parent(OwnProgramPath(), {"--sleep-ms", "120000"});
  const int32_t port = FreePort();
  ProxyProcess proxy({"-pid", std::to_string(parent.Id()), "-tcpport", std::to_string(port), "-debug"});
  ProxyClient client = proxy.Connect(port);
  EXPECT_EQ(client.Call(0).Status, 1);
  // Measured from before the kill. The command loop ends within milliseconds of the notice; the
  // bound leaves a loaded machine seconds and catches a proxy that waits out its 10 s grace.
  const auto killedAt = std::chrono::steady_clock::now();
  parent.Kill();
  const auto code = proxy.Process().WaitForExit(15s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - killedAt, 5s);
  EXPECT_TRUE(client.WaitClosed(5000));
}

TEST(ProcessEnd, ParentExitWithNoClientEndsAfterTheGracePeriod) {
  ChildProcess parent(OwnProgramPath(), {"--sleep-ms", "120000"});
  const int32_t port = FreePort();
  ProxyProcess proxy({"-pid", std::to_string(parent.Id()), "-tcpport", std::to_string(port), "-debug"});
  ASSERT_TRUE(proxy.Process().WaitForLine("State: WaitingForConnection", 20s));
  // Measured from before the kill: the proxy notices the exit after it and then waits its 10 s,
  // so the lower bound is exact. The upper bound leaves 5 s for noticing and ending, far less
  // than a second grace period.
  const auto killedAt = std::chrono::steady_clock::now();
  parent.Kill();
  const auto code = proxy.Process().WaitForExit(25s);
  const auto took = std::chrono::steady_clock::now() - killedAt;
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_GE(took, 10s);
  EXPECT_LT(took, 15s);
}

TEST(ProcessEnd, AParentIdOfNoProcessIsAnErrorExitWithoutOutput) {
  ProxyProcess proxy({"-pid", "2147483600", "-tcpport", std::to_string(FreePort()), "-debug"});
  const auto code = proxy.Process().WaitForExit(10s);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_EQ(proxy.Process().Output(), "");
}

// Waits until the process has exited while the system still knows it: on Windows the child's
// handle stays open, on POSIX systems it stays a zombie until the destructor collects it.
bool WaitForExitButKeepTheProcess(ChildProcess& process) {
#ifdef _WIN32
  return process.WaitForExit(10s).has_value();
#else
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(process.Id()), &info, WEXITED | WNOWAIT) == 0;
#endif
}

TEST(ProcessEnd, AParentThatHasAlreadyExitedIsAnErrorExitWithoutOutput) {
  ChildProcess parent(OwnProgramPath(), {"--sleep-ms", "0"});
  ASSERT_TRUE(WaitForExitButKeepTheProcess(parent));
  ProxyProcess proxy({"-pid", std::to_string(parent.Id()), "-tcpport", std::to_string(FreePort()), "-debug"});
  const auto code = proxy.Process().WaitForExit(10s);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_EQ(proxy.Process().Output(), "");
}

TEST(ProcessEnd, AnImpossiblePortIsAFatalErrorAndExitCodeZero) {
  ProxyProcess proxy({"-tcpport", "65536", "-debug"});
  const auto code = proxy.Process().WaitForExit(10s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  const auto lines = proxy.Process().Lines();
  ASSERT_EQ(lines.size(), 5u) << proxy.Process().Output();
  EXPECT_EQ(lines[0], "Parent process id: 0");
  EXPECT_EQ(lines[1], "Tcp port: 65536");
  EXPECT_EQ(lines[2], "IsDebug: True");
  EXPECT_EQ(lines[3], "State: Starting");
  EXPECT_EQ(lines[4].rfind("Fatal error: ArgumentOutOfRangeException: ", 0), 0u) << lines[4];
}

TEST(ProcessEnd, AConsoleWithNoReaderDoesNotEndTheProcess) {
  // The parent stops reading after the first line: every later log line meets a closed pipe.
  const int32_t port = FreePort();
  ProxyProcess proxy({"-pid", std::to_string(OwnProcessId()), "-tcpport", std::to_string(port), "-debug"}, 1);
  ASSERT_TRUE(proxy.Process().WaitForLine("Parent process id: " + std::to_string(OwnProcessId()), 20s));
  ProxyClient client = proxy.Connect(port);
  EXPECT_EQ(client.Call(kOpen).Status, 4);  // an error line too
  LoadAndOpen(client, SimApi::V0404);
  EXPECT_EQ(client.Call(kReadVersion).Status, 1);
  EXPECT_FALSE(proxy.Process().WaitForExit(0ms).has_value());
}

TEST(ProcessEnd, WithoutDebugNothingIsWritten) {
  const int32_t port = FreePort();
  ProxyProcess proxy({"-pid", std::to_string(OwnProcessId()), "-tcpport", std::to_string(port)});
  {
    ProxyClient client = proxy.Connect(port);
    EXPECT_EQ(client.Call(kOpen).Status, 4);  // an error: logged only in debug mode
    client.SendRaw(Hex("00 21"));             // invalid frames, likewise
    LoadAndOpen(client, SimApi::V0404);
    client.Send(kClose);
    EXPECT_TRUE(client.WaitClosed(5000));
  }
  // The lines of the session would have been written before the connection closed; 200 ms more
  // let the next listener's state line show, were it written.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(proxy.Process().Output(), "");
}

}  // namespace
}  // namespace EndToEnd
