// Ovel inside real desktops started headless for each suite.
#include <gtest/gtest.h>

#include "support/TestDesktop.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ovel::test::installTestDesktop();
  return RUN_ALL_TESTS();
}
