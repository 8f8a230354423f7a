// The name GoogleTest gives each instance of a test that runs once per API version.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "SimLibrary.h"

namespace TestSupport {

// v0404 or v0500.
std::string ApiParamName(const testing::TestParamInfo<SimApi>& info);

}  // namespace TestSupport
