// SBYTE_ARRAY with its bytes behind it in the same block, for the five-baud initialisation and
// the functional-address table: NumOfBytes 0, BytePtr 4 (-> block + 8), bytes from offset 8.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "j2534/native/NativeMemoryObject.h"

namespace Velmar::J2534::Native {

class NativeSByteArray final : public NativeMemoryObject {
 public:
  // Below 1: ArgumentOutOfRangeException("numberOfBytes").
  explicit NativeSByteArray(int32_t numberOfBytes);
  ~NativeSByteArray() override { Dispose(); }

  const int32_t NumberOfBytes;

  int32_t GetNativeSize() const override { return BlockSize(8, 1, NumberOfBytes); }
  Platform::NativeAddress DataPointer() const noexcept { return Pointer() + 8; }

  // Writes the header (NumOfBytes = NumberOfBytes, whatever the data's length) and copies the
  // data behind it. Without data only the header is written, which prepares an output array.
  void Write(std::span<const uint8_t> data = {});
  // NumberOfBytes bytes from block + 8; NumOfBytes in the block is not read.
  std::vector<uint8_t> ToArray() const;
};

}  // namespace Velmar::J2534::Native
