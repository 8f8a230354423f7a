/*
 * Builds a RESOURCE_STRUCT with its resource list behind it in the same block. The constructor
 * limits Count to 1 through MaxResources. Write lays out the connector, the count and the list
 * pointer, then the list itself. ToStruct writes and returns the same three values.
 */
#include "j2534/native/NativeResourceStructv5.h"

#include "j2534/Exception.h"
#include "j2534/native/NativeCopy.h"

namespace Velmar::J2534::Native {

NativeResourceStructv5::NativeResourceStructv5(int32_t resourceListSize) : Count(resourceListSize) {
  if (resourceListSize < 1) throw ArgumentException("resourceListSize");
  if (resourceListSize > MaxResources) {
    throw ArgumentException("ResourceStruct number of resources exceeds the maximum value.");
  }
}

void NativeResourceStructv5::Write(uint32_t connector, std::span<const uint32_t> resources) {
  if (!IsAllocated()) throw InvalidOperationException("ResourceStruct memory has not been allocated");
  // The list must have exactly the count fixed at construction, because that count is what Write
  // stores as the native count.
  if (resources.size() != static_cast<size_t>(Count)) {
    throw InvalidOperationException("Resource list size does not match expected size");
  }
  const Platform::NativeAddress block = Pointer();
  Platform::WriteUInt32(block, 0, connector);
  Platform::WriteInt32(block, 4, Count);
  Platform::WriteUInt32(block, 8, static_cast<uint32_t>(ListPointer()));
  NativeCopy::CopyUInt32sToNative(ListPointer(), resources);
}

NativeResourceStructv5::Struct NativeResourceStructv5::ToStruct(uint32_t connector,
                                                                 std::span<const uint32_t> resources) {
  Write(connector, resources);
  // The returned count is the list's length, which the check in Write has made equal to Count.
  return Struct{connector, static_cast<uint32_t>(resources.size()), static_cast<uint32_t>(ListPointer())};
}

}  // namespace Velmar::J2534::Native
