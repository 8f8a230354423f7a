// Console output for the log: whole lines on the standard output, and the error colour (red,
// colour 12 of the 16-colour palette) with a way back to the default colours. Colour changes do
// nothing when the output is not a console.
#pragma once

#include <string_view>

namespace Velmar::Platform {

class Console {
 public:
  Console() = delete;

  static void WriteLine(std::string_view line);
  static void SetErrorColour();
  static void RestoreColours();
};

}  // namespace Velmar::Platform
