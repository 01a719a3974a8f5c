// The main of the workbench's window tests: Qt's offscreen platform, pictures of the windows in
// the folder QX_SCREENS names (the build's screens/ unless set).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QX_SCREENS", QX_SCREENS_DIR, 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
