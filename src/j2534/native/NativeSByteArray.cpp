/*
 * Fills and reads an SBYTE_ARRAY block, and both Write and ToArray throw unless the block is
 * allocated. Write stamps the header with the full capacity and a 32-bit pointer to offset 8, then
 * copies the caller's bytes there. ToArray copies the whole capacity back out.
 */
#include "j2534/native/NativeSByteArray.h"

#include "j2534/Exception.h"
#include "j2534/native/NativeCopy.h"

namespace Velmar::J2534::Native {
namespace {

constexpr const char* kNotAllocated = "SByteArray memory has not been allocated";

}  // namespace

NativeSByteArray::NativeSByteArray(int32_t numberOfBytes) : NumberOfBytes(numberOfBytes) {
  if (numberOfBytes < 1) throw ArgumentOutOfRangeException("numberOfBytes");
}

void NativeSByteArray::Write(std::span<const uint8_t> data) {
  if (!IsAllocated()) throw InvalidOperationException(kNotAllocated);
  if (NumberOfBytes <= 0) throw InvalidOperationException("Number of bytes cannot be zero for an SByteArray");
  // Shorter data is allowed. For example, 3 bytes into a 6-byte array fill offsets 8 to 10 and
  // leave 11 to 13 untouched, while NumOfBytes still reads 6.
  if (data.size() > static_cast<size_t>(NumberOfBytes)) {
    throw InvalidOperationException("SByteArray data length cannot exceed allocated size.");
  }
  const Platform::NativeAddress block = Pointer();
  Platform::WriteInt32(block, 0, NumberOfBytes);
  // A 32-bit field holds the full address because NativeMemory.h refuses any build that is not
  // 32-bit.
  Platform::WriteUInt32(block, 4, static_cast<uint32_t>(DataPointer()));
  NativeCopy::CopyBytesToNative(DataPointer(), data);
}

std::vector<uint8_t> NativeSByteArray::ToArray() const {
  if (!IsAllocated()) throw InvalidOperationException(kNotAllocated);
  const auto* bytes = static_cast<const uint8_t*>(Platform::ToPointer(DataPointer()));
  // All NumberOfBytes bytes are copied, so bytes that were never written come back as whatever the
  // block held.
  return std::vector<uint8_t>(bytes, bytes + NumberOfBytes);
}

}  // namespace Velmar::J2534::Native
