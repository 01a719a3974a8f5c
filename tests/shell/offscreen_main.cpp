// The main of the workbench's window tests: Qt's offscreen platform (with the screen of the
// configuration file QX_OFFSCREEN_CONFIG names, when the test is built with one), pictures of the
// windows in the folder QX_SCREENS names (the build's screens/ unless set).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
#ifdef QX_OFFSCREEN_CONFIG
  // A desktop's screen in place of the platform's small default one (800 x 800), so that a main
  // window at a desktop size keeps that size.
  setenv("QT_QPA_PLATFORM", "offscreen:configfile=" QX_OFFSCREEN_CONFIG, 1);
#else
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
  setenv("QX_SCREENS", QX_SCREENS_DIR, 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
