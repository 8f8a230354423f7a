/*
 * Builds the texts of the error kinds: the "Kind: message" full description and the fixed messages
 * of the two argument kinds that name a parameter.
 */
#include "j2534/Exception.h"

namespace Velmar::J2534 {

std::string Exception::FullDescription() const {
  std::string text(KindName());
  text += ": ";
  text += message_;
  return text;
}

// The base class is initialised before paramName_, so the message is built from paramName before
// the move empties it.
ArgumentNullException::ArgumentNullException(std::string paramName)
    : ArgumentException("Value cannot be null. (Parameter '" + paramName + "')"),
      paramName_(std::move(paramName)) {}

ArgumentOutOfRangeException::ArgumentOutOfRangeException(std::string paramName)
    : ArgumentException("Specified argument was out of the range of valid values. (Parameter '" +
                        paramName + "')"),
      paramName_(std::move(paramName)) {}

}  // namespace Velmar::J2534
