// The Windows proxy's parent during a soak (bench/soak --windows): a Windows process that lives as
// long as its standard input stays open. It prints its process id, which the soak hands the proxy
// as -pid (a Linux process id names no Windows process), and ends at the end of its input. The
// soak feeds that input from a process that ends with the soak, however the soak ends, so the
// proxy's parent watch ends a proxy that a killed soak left behind.
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
  std::fflush(stdout);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  return 0;
}
