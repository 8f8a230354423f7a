// The device's idle transmit messages, reused first in, first out so that a write allocates no
// native memory once the pool holds a message. Used only under the device's lock.
#pragma once

#include <deque>
#include <memory>

#include "j2534/J2534Version.h"
#include "j2534/native/NativeDisposable.h"
#include "j2534/native/NativePassThruTxMsg.h"

namespace Velmar::J2534::Native {

class NativePassThruTxMsgPool final : public NativeDisposable {
 public:
  explicit NativePassThruTxMsgPool(J2534Version version) : Version(version) {}
  ~NativePassThruTxMsgPool() override { Dispose(); }

  const J2534Version Version;

  // The idle message that was returned first, or a new one of the pool's version with its block
  // (not zero-filled). The caller owns it until it returns it.
  std::unique_ptr<NativePassThruTxMsg> Rent();
  // Puts the message at the tail of the idle queue; nullptr is ignored.
  void Return(std::unique_ptr<NativePassThruTxMsg> message);
  // Disposes every idle message, head first; the pool can rent again afterwards.
  void DisposeAll() noexcept;

  size_t IdleCount() const noexcept { return messages_.size(); }

 protected:
  void DisposeNative() noexcept override { DisposeAll(); }

 private:
  std::deque<std::unique_ptr<NativePassThruTxMsg>> messages_;
};

}  // namespace Velmar::J2534::Native
