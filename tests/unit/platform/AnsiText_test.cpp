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

TEST(AnsiText, PosixPassesUtf8UnchangedAndReadsAnythingElseAsWindows1252) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xCE\xA9\xE4\xB8\xAD\xF0\x9F\x9A\x97\xF4\x8F\xBF\xBF";
  EXPECT_EQ(ToAnsi(text), text);
  EXPECT_EQ(FromAnsi(text), text);
  EXPECT_EQ(ToAnsi("a\xFF" "b"), "a\xFF" "b");  // the system's own texts are not converted

  // Each of these is not UTF-8, so every byte is read as Windows-1252.
  const struct {
    const char* Label;
    const char* Bytes;
    const char* Text;
  } cases[] = {
      {"a byte that cannot start a sequence", "FF 00 41", "C3 BF 00 41"},
      {"an overlong form", "C0 AF", "C3 80 C2 AF"},
      {"an overlong three-byte form", "E0 80 AF", "C3 A0 E2 82 AC C2 AF"},
      {"a surrogate", "ED A0 80", "C3 AD C2 A0 E2 82 AC"},
      {"above U+10FFFF", "F4 90 80 80", "C3 B4 C2 90 E2 82 AC E2 82 AC"},
      {"a sequence cut short", "41 E2 82", "41 C3 A2 E2 80 9A"},
      {"a stray continuation byte", "41 A9", "41 C2 A9"},
      {"valid UTF-8 beside a stray byte", "C3 A9 E9", "C3 83 C2 A9 C3 A9"},
      {"the undefined bytes of Windows-1252", "81 8D 8F 90 9D", "C2 81 C2 8D C2 8F C2 90 C2 9D"},
      {"quotes, dashes, the euro and Y with diaeresis", "93 96 97 94 80 9F",
       "E2 80 9C E2 80 93 E2 80 94 E2 80 9D E2 82 AC C5 B8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TestSupport::ToHex(TestSupport::Ascii(FromAnsi(Bytes(c.Bytes)))), c.Text) << c.Label;
  }
}

#endif

}  // namespace
}  // namespace Velmar::Platform
