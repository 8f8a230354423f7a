// Entry point shared by every unit test program.
#include <gtest/gtest.h>

static_assert(sizeof(void*) == 4, "the tests run the 32-bit builds only");

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
