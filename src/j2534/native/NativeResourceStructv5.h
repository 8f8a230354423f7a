// RESOURCE_STRUCT (API 05.00) with its resource list behind it in the same block, for
// PassThruConnect and READ_PIN_VOLTAGE: Connector 0, NumOfResources 4, ResourceListPtr 8
// (-> block + 12), then the resources from offset 12, 4 bytes apart.
#pragma once

#include <cstdint>
#include <span>

#include "j2534/native/NativeMemoryObject.h"

namespace Velmar::J2534::Native {

class NativeResourceStructv5 final : public NativeMemoryObject {
 public:
  static constexpr int32_t MaxResources = 2;

  // The structure as PassThruConnect takes it by value: three 32-bit words in this order.
  struct Struct {
    uint32_t Connector;
    uint32_t NumOfResources;
    // The resource list inside a NativeResourceStructv5 block.
    uint32_t ResourceListPtr;
  };
  static_assert(sizeof(Struct) == 12, "RESOURCE_STRUCT is three 32-bit words");

  // Below 1: ArgumentException("resourceListSize"); above 2: ArgumentException("ResourceStruct
  // number of resources exceeds the maximum value.").
  explicit NativeResourceStructv5(int32_t resourceListSize);
  ~NativeResourceStructv5() override { Dispose(); }

  const int32_t Count;

  int32_t GetNativeSize() const override { return BlockSize(12, 4, Count); }
  Platform::NativeAddress ListPointer() const noexcept { return Pointer() + 12; }

  // The resources must number Count (else InvalidOperationException, nothing written).
  void Write(uint32_t connector, std::span<const uint32_t> resources);
  // Write, then the by-value form pointing at the list in the block.
  Struct ToStruct(uint32_t connector, std::span<const uint32_t> resources);
};

}  // namespace Velmar::J2534::Native
