/*
 * Runs the derived release once; the flag is set after it, so later Dispose calls return at once.
 */
#include "j2534/native/NativeDisposable.h"

namespace Velmar::J2534::Native {

void NativeDisposable::Dispose() noexcept {
  if (disposed_) return;
  DisposeNative();
  disposed_ = true;
}

}  // namespace Velmar::J2534::Native
