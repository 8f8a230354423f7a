// The command line: options, their values, and what is ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "host/ProcessArguments.h"

namespace Velmar::J2534::Proxy::Server {
namespace {

// One command line and the three values Parse must produce; 0, -1 and false are what it yields
// when no valid option sets them.
struct Case {
  std::vector<std::string> arguments;
  int32_t pid;
  int32_t port;
  bool debug;
};

TEST(ProcessArguments, Parse) {
  // Options match only in their lower-case dash form. A value-taking option consumes the next word
  // even when that word is another option, so -pid -debug sets neither. A missing or non-decimal
  // value leaves the default. A leading + and surrounding whitespace are accepted; hex, an inner
  // space, a sign alone and values beyond int32 are rejected. The port is not checked against the
  // TCP range (70000 passes). A later valid repeat overwrites an earlier value, an invalid repeat
  // does not, and stray words are skipped.
  const Case cases[] = {
      {{}, 0, -1, false},
      {{"-pid", "4321", "-tcpport", "50000", "-debug"}, 4321, 50000, true},
      {{"-PID", "12", "/pid", "13", "-Debug"}, 0, -1, false},
      {{"-pid", "-debug"}, 0, -1, false},
      {{"-debug", "-pid"}, 0, -1, true},
      {{"-tcpport"}, 0, -1, false},
      {{"-tcpport", "abc"}, 0, -1, false},
      {{"-tcpport", "0x50"}, 0, -1, false},
      {{"-tcpport", "2147483648"}, 0, -1, false},
      {{"-tcpport", "+8080"}, 0, 8080, false},
      {{"-tcpport", " \t8080\r\n"}, 0, 8080, false},
      {{"-tcpport", "70000"}, 0, 70000, false},
      {{"-tcpport", "-2147483648"}, 0, INT32_MIN, false},
      {{"-tcpport", "-"}, 0, -1, false},
      {{"-tcpport", "+"}, 0, -1, false},
      {{"-tcpport", "8 080"}, 0, -1, false},
      {{"-tcpport", ""}, 0, -1, false},
      {{"-pid", "12", "-pid", "x"}, 12, -1, false},
      {{"-pid", "12", "-pid", "34"}, 34, -1, false},
      {{"x", "-pid", "7", "y", "-debug", "z"}, 7, -1, true},
  };
  for (const Case& c : cases) {
    const ProcessArguments parsed = ProcessArguments::Parse(c.arguments);
    std::string label;
    // Each argument is put in brackets so a failing case names its input, even when an argument is
    // empty or whitespace.
    for (const auto& a : c.arguments) label += "[" + a + "]";
    EXPECT_EQ(parsed.ParentProcessId, c.pid) << label;
    EXPECT_EQ(parsed.TcpPort, c.port) << label;
    EXPECT_EQ(parsed.IsDebug, c.debug) << label;
  }
}

TEST(ProcessArguments, Print) {
  TestSupport::RecordingLog log;
  // Print writes one info line per field in the order pid, port, debug, with the flag as True or
  // False and an unset port as -1.
  ProcessArguments::Parse(std::vector<std::string>{"-pid", "4321", "-debug"}).Print(log);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"I Parent process id: 4321", "I Tcp port: -1", "I IsDebug: True"}));
  TestSupport::RecordingLog quiet;
  ProcessArguments().Print(quiet);
  EXPECT_EQ(quiet.Lines().back(), "I IsDebug: False");
}

}  // namespace
}  // namespace Velmar::J2534::Proxy::Server
