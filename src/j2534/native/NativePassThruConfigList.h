// SCONFIG_LIST with its SCONFIG array behind it in the same block, for GET_CONFIG and
// SET_CONFIG: NumOfParams 0, ConfigPtr 4 (-> block + 8), then Parameter and Value of each pair
// from offset 8, 8 bytes apart.
#pragma once

#include <cstdint>
#include <vector>

#include "j2534/ConfigParameter.h"
#include "j2534/PassThruConfig.h"
#include "j2534/native/NativeMemoryObject.h"

namespace Velmar::J2534::Native {

class NativePassThruConfigList final : public NativeMemoryObject {
 public:
  // For reading values: one pair per id, each value 0. nullptr is
  // ArgumentNullException("configParameters").
  explicit NativePassThruConfigList(const std::vector<ConfigParameter>* configParameters);
  // For setting values: the caller's own records, not copied (a read-back writes into them).
  // nullptr is ArgumentNullException("parameters").
  explicit NativePassThruConfigList(std::vector<PassThruConfig>* parameters);
  ~NativePassThruConfigList() override { Dispose(); }

  std::vector<PassThruConfig>& Parameters() noexcept { return *parameters_; }
  const std::vector<PassThruConfig>& Parameters() const noexcept { return *parameters_; }

  int32_t GetNativeSize() const override;
  // The first SCONFIG: block + 8.
  Platform::NativeAddress DataPointer() const noexcept { return Pointer() + 8; }

  void WriteToNative() const;
  // Copies each SCONFIG back into Parameters; the list's own length counts, not NumOfParams.
  void ReadFromNative();

 private:
  std::vector<PassThruConfig> owned_;
  std::vector<PassThruConfig>* parameters_;
};

}  // namespace Velmar::J2534::Native
