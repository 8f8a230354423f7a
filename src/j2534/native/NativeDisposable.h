// Base of every object that holds a native resource (a block, the pooled transmit messages, a
// device with its loaded library): the resource is released exactly once, by Dispose or at the
// latest when the object is destroyed.
#pragma once

namespace Velmar::J2534::Native {

class NativeDisposable {
 public:
  NativeDisposable(const NativeDisposable&) = delete;
  NativeDisposable& operator=(const NativeDisposable&) = delete;
  virtual ~NativeDisposable() = default;

  // Releases the resource unless that has happened already; later calls, and the destructor
  // afterwards, release nothing.
  void Dispose() noexcept;

  bool IsDisposed() const noexcept { return disposed_; }

 protected:
  NativeDisposable() = default;

  // Releases the resource; runs at most once.
  //
  // The release at destruction: a base destructor cannot reach the derived DisposeNative (by
  // then the object is no longer of the derived type), so the destructor of every concrete kind
  // calls Dispose() itself, and concrete kinds are final.
  virtual void DisposeNative() noexcept = 0;

 private:
  bool disposed_ = false;
};

}  // namespace Velmar::J2534::Native
