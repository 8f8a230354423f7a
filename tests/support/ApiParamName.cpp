/*
 * Names each GoogleTest instance after its API version: v0404 for V0404, v0500 otherwise.
 */
#include "ApiParamName.h"

namespace TestSupport {

std::string ApiParamName(const testing::TestParamInfo<SimApi>& info) {
  return info.param == SimApi::V0404 ? "v0404" : "v0500";
}

}  // namespace TestSupport
