/*
 * Builds an SCONFIG_LIST whose pair array sits in the same block. The constructors choose which
 * vector backs the list, and GetNativeSize sizes the block from that vector's length.
 * WriteToNative lays out the count, the pointer and the pairs, and ReadFromNative copies the
 * values back. The block must be allocated between construction and either transfer.
 */
#include "j2534/native/NativePassThruConfigList.h"

#include "j2534/Exception.h"

namespace Velmar::J2534::Native {
namespace {

constexpr const char* kNotAllocated = "PassThruConfig message memory has not been allocated";

}  // namespace

NativePassThruConfigList::NativePassThruConfigList(const std::vector<ConfigParameter>* configParameters)
    : parameters_(&owned_) {
  if (configParameters == nullptr) throw ArgumentNullException("configParameters");
  owned_.reserve(configParameters->size());
  for (ConfigParameter id : *configParameters) owned_.emplace_back(id, 0);
}

NativePassThruConfigList::NativePassThruConfigList(std::vector<PassThruConfig>* parameters)
    : parameters_(parameters) {
  if (parameters == nullptr) throw ArgumentNullException("parameters");
}

int32_t NativePassThruConfigList::GetNativeSize() const {
  // Example: 3 pairs give 8 + 8 x 3 = 32 bytes.
  return BlockSize(8, PassThruConfig::NativeSize, static_cast<int64_t>(parameters_->size()));
}

void NativePassThruConfigList::WriteToNative() const {
  if (!IsAllocated()) throw InvalidOperationException(kNotAllocated);
  const Platform::NativeAddress block = Pointer();
  Platform::WriteUInt32(block, 0, static_cast<uint32_t>(parameters_->size()));
  // The array address is stored in the 32-bit ConfigPtr field.
  Platform::WriteUInt32(block, 4, static_cast<uint32_t>(DataPointer()));
  Platform::NativeAddress entry = DataPointer();
  for (const PassThruConfig& parameter : *parameters_) {
    parameter.WriteTo(entry);
    entry += PassThruConfig::NativeSize;
  }
}

void NativePassThruConfigList::ReadFromNative() {
  if (!IsAllocated()) throw InvalidOperationException(kNotAllocated);
  Platform::NativeAddress entry = DataPointer();
  // The loop walks the vector's current length, so the vector must not grow after the block was
  // sized from it.
  for (PassThruConfig& parameter : *parameters_) {
    parameter.Parameter = static_cast<ConfigParameter>(Platform::ReadInt32(entry, 0));
    parameter.Value = Platform::ReadInt32(entry, 4);
    entry += PassThruConfig::NativeSize;
  }
}

}  // namespace Velmar::J2534::Native
