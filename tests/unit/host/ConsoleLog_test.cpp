// The console log's colours: an error line is red, and stays red for the next error line; an
// info line brings back the default colours. Observed on a console: a pseudo-terminal on POSIX
// systems, a console screen buffer on Windows. (Where the output is a pipe the lines carry no
// colour; the end-to-end tests compare such lines exactly.)
//
// The console layer decides once, at its first use, whether the output is a console, so this
// must be the first test of the program that logs to the console.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/ConsoleLog.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace Velmar::J2534::Proxy::Server {
namespace {

#ifndef _WIN32

// Runs fn with the standard output on a pseudo-terminal and returns what reached the terminal.
std::string WrittenToTerminal(const std::function<void()>& fn, size_t expectedSize) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "(no pseudo-terminal)";
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (terminal < 0) return "(no pseudo-terminal)";
  termios mode{};
  tcgetattr(terminal, &mode);
  cfmakeraw(&mode);  // the bytes as written: no line-end translation
  tcsetattr(terminal, TCSANOW, &mode);

  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(terminal, STDOUT_FILENO);
  fn();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(terminal);

  std::string written;
  char buffer[256];
  pollfd readable{master, POLLIN, 0};
  while (written.size() < expectedSize && poll(&readable, 1, 2000) > 0) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    written.append(buffer, static_cast<size_t>(got));
  }
  close(master);
  return written;
}

TEST(ConsoleLog, ErrorLinesAreRedUntilAnInfoLine) {
  const std::string red = "\x1b[91m";
  const std::string normal = "\x1b[0m";
  const std::string expected =
      red + "first error\n" + red + "second error\n" + normal + "info line\n" + red + "third error\n";
  ConsoleLog log;
  const std::string written = WrittenToTerminal(
      [&] {
        log.Error("first error");
        log.Error("second error");
        log.Info("info line");
        log.Error("third error");
      },
      expected.size());
  EXPECT_EQ(written, expected);
}

#else

WORD Attributes(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(console, &info);
  return info.wAttributes;
}

TEST(ConsoleLog, ErrorLinesAreRedUntilAnInfoLine) {
  // Only a process that has a console can make a screen buffer. One started with its output in
  // a pipe (CTest, and wine without a terminal) has none; making one there (AllocConsole) would
  // leave this test to how a headless system starts a console host, so the test is skipped.
  HANDLE buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (buffer == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console to observe";

  // Default colours of yellow on blue: red keeps the background.
  const WORD defaults = BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY;
  const WORD red = BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_INTENSITY;  // colour 12
  ASSERT_TRUE(SetConsoleTextAttribute(buffer, defaults));
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, buffer);

  ConsoleLog log;
  log.Error("first error");
  const WORD afterError = Attributes(buffer);
  log.Error("second error");
  const WORD afterSecondError = Attributes(buffer);
  log.Info("info line");
  const WORD afterInfo = Attributes(buffer);
  log.Error("third error");
  const WORD afterThirdError = Attributes(buffer);

  SetStdHandle(STD_OUTPUT_HANDLE, output);
  CloseHandle(buffer);
  EXPECT_EQ(afterError, red);
  EXPECT_EQ(afterSecondError, red);
  EXPECT_EQ(afterInfo, defaults);
  EXPECT_EQ(afterThirdError, red);
}

#endif

}  // namespace
}  // namespace Velmar::J2534::Proxy::Server
