/*
 * Keeps idle transmit messages in a first-in, first-out queue. Rent takes the head, or makes and
 * allocates a new message; Return appends to the tail. DisposeAll, which is also the pool's own
 * release, frees each idle block.
 */
#include "j2534/native/NativePassThruTxMsgPool.h"

namespace Velmar::J2534::Native {

std::unique_ptr<NativePassThruTxMsg> NativePassThruTxMsgPool::Rent() {
  if (!messages_.empty()) {
    std::unique_ptr<NativePassThruTxMsg> message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }
  auto message = std::make_unique<NativePassThruTxMsg>(Version);
  message->Allocate(false);
  return message;
}

void NativePassThruTxMsgPool::Return(std::unique_ptr<NativePassThruTxMsg> message) {
  if (message) messages_.push_back(std::move(message));
}

void NativePassThruTxMsgPool::DisposeAll() noexcept {
  while (!messages_.empty()) {
    messages_.front()->Dispose();
    messages_.pop_front();
  }
}

}  // namespace Velmar::J2534::Native
