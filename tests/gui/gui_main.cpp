// The tests of the windows run inside one QApplication, on the platform their build names (offscreen
// on Linux, the windows platform under Wine) unless another is asked for; a suite whose platform is its
// subject (the small screen) keeps its own whatever the environment says.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
#ifdef RUNNER_TEST_QPA_PLATFORM_FIXED
  const bool fixed = true;
#else
  const bool fixed = false;
#endif
  if (fixed || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", RUNNER_TEST_QPA_PLATFORM);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
