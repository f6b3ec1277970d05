// Entry of the test programs that need the window system: always offscreen,
// whatever platform the caller's shell exported (the real-window tests run
// the program as a process of its own and choose xcb there).
#include <gtest/gtest.h>

#include <cstdlib>

#include "vcl/vcl.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  // The fast death-test style forks a process that has Qt's threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The build lists the cases outside the tests' environment (no runtime
  // folder, the caller's temp): no window system for a list.
  if (!GTEST_FLAG_GET(list_tests)) Application->Initialize(argc, argv);
  return RUN_ALL_TESTS();
}
