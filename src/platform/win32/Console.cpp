// Console on Windows: text attributes of the console screen buffer; the attributes found at
// the first use are the defaults that RestoreColours brings back.
#include "platform/Console.h"

#include <windows.h>

#include <cstdio>

namespace Velmar::Platform {
namespace {

struct ConsoleState {
  HANDLE handle = nullptr;
  WORD defaults = 0;
  bool isConsole = false;

  ConsoleState() {
    handle = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(handle, &info)) {
      defaults = info.wAttributes;
      isConsole = true;
    }
  }
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

constexpr WORD kRed = FOREGROUND_RED | FOREGROUND_INTENSITY;  // colour 12

}  // namespace

void Console::SetErrorColour() {
  ConsoleState& state = State();
  if (!state.isConsole) return;
  std::fflush(stdout);
  SetConsoleTextAttribute(state.handle, static_cast<WORD>((state.defaults & 0xF0) | kRed));
}

void Console::RestoreColours() {
  ConsoleState& state = State();
  if (!state.isConsole) return;
  std::fflush(stdout);
  SetConsoleTextAttribute(state.handle, state.defaults);
}

}  // namespace Velmar::Platform
