// Helpers for byte-level checks of native blocks: read a block's bytes, fill it with a marker so
// that bytes a write leaves alone can be told apart, read 32-bit fields; and a check of an
// error's exact kind and message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "j2534/native/NativeMemoryObject.h"

namespace Velmar::J2534::Native::Testing {

inline constexpr uint8_t kMarker = 0xA5;

inline std::vector<uint8_t> Bytes(Platform::NativeAddress address, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(Platform::ToPointer(address));
  return std::vector<uint8_t>(bytes, bytes + count);
}

inline std::vector<uint8_t> Bytes(const NativeMemoryObject& object) {
  return Bytes(object.Pointer(), static_cast<size_t>(object.GetNativeSize()));
}

// Allocates without zero fill and fills the whole block with the marker.
inline void AllocateMarked(NativeMemoryObject& object) {
  object.Allocate(false);
  std::memset(Platform::ToPointer(object.Pointer()), kMarker, static_cast<size_t>(object.GetNativeSize()));
}

inline bool AllMarked(Platform::NativeAddress address, size_t from, size_t to) {
  const auto* bytes = static_cast<const uint8_t*>(Platform::ToPointer(address));
  for (size_t i = from; i < to; ++i) {
    if (bytes[i] != kMarker) return false;
  }
  return true;
}

inline uint32_t U32(Platform::NativeAddress address, int32_t offset) { return Platform::ReadUInt32(address, offset); }

// The 32-bit word of an address, as a native structure stores it.
inline uint32_t Word(Platform::NativeAddress address) { return static_cast<uint32_t>(address); }

// The action raises exactly an Error (not a kind derived from it), which passes check.
template <typename Error>
void ExpectRaised(const std::function<void()>& action, const std::function<void(const Error&)>& check) {
  try {
    action();
    ADD_FAILURE() << "nothing raised, expected " << typeid(Error).name();
  } catch (const Error& e) {
    EXPECT_EQ(typeid(e), typeid(Error)) << e.FullDescription();
    check(e);
  }
}

// ... with the message.
template <typename Error>
void ExpectError(const std::function<void()>& action, std::string_view message) {
  ExpectRaised<Error>(action, [&](const Error& e) { EXPECT_EQ(e.Message(), message); });
}

// ... naming the argument (the missing-argument and out-of-range kinds).
template <typename Error>
void ExpectParam(const std::function<void()>& action, std::string_view paramName) {
  ExpectRaised<Error>(action, [&](const Error& e) { EXPECT_EQ(e.ParamName(), paramName); });
}

}  // namespace Velmar::J2534::Native::Testing
