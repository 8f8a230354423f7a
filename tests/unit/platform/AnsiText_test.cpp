// Texts to and from the ANSI code page: unchanged where the narrow encoding is UTF-8, best fit
// and the default character on Windows, never an error.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "HexBytes.h"
#include "platform/AnsiText.h"

namespace Velmar::Platform {
namespace {

std::string Bytes(std::string_view hex) {
  const auto bytes = TestSupport::Hex(hex);
  return std::string(bytes.begin(), bytes.end());
}

TEST(AnsiText, AsciiPassesBothWays) {
  for (const char* text : {"", "PassThruOpen", "C:\\Vendor\\j2534.dll", "/usr/lib/j2534.so"}) {
    EXPECT_EQ(ToAnsi(text), text);
    EXPECT_EQ(FromAnsi(text), text);
  }
}

#ifdef _WIN32

TEST(AnsiText, WindowsMapsToTheCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "expectations are for code page 1252, this system uses " << GetACP();
  // é and € are in the code page; Ω and Ł have best-fit replacements; 中 becomes the default
  // character, as does a byte that is not UTF-8.
  EXPECT_EQ(TestSupport::ToHex(TestSupport::Ascii(ToAnsi("A\xC3\xA9\xE2\x82\xAC"))), "41 E9 80");
  EXPECT_EQ(ToAnsi("\xCE\xA9-\xC5\x81"), "O-L");
  EXPECT_EQ(ToAnsi("x\xE4\xB8\xAD"), "x?");
  EXPECT_EQ(ToAnsi("a\xFF" "b"), "a?b");
  EXPECT_EQ(FromAnsi(Bytes("41 E9 80")), "A\xC3\xA9\xE2\x82\xAC");
}

#else

TEST(AnsiText, PosixPassesUtf8Unchanged) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xCE\xA9\xE4\xB8\xAD";
  EXPECT_EQ(ToAnsi(text), text);
  EXPECT_EQ(FromAnsi(text), text);
  EXPECT_EQ(FromAnsi(Bytes("FF 00 41")), Bytes("FF 00 41"));
}

#endif

}  // namespace
}  // namespace Velmar::Platform
