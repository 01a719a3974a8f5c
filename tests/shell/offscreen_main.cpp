// The main of the workbench's window tests: Qt's offscreen platform (with the screen of the
// configuration file QX_OFFSCREEN_CONFIG names, when the test is built with one), pictures of the
// windows in the folder QX_SCREENS names (the build's screens/ unless set).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
  // Qt keeps settings of its own (the file dialogs' history) in the configuration folder. CTest
  // names the build's own; a test program started by hand gets a fresh one of the run's, removed
  // at its end, so that it never writes into the user's.
  std::filesystem::path ownConfig;
  if (std::getenv("XDG_CONFIG_HOME") == nullptr) {
    std::string folder = (std::filesystem::temp_directory_path() / "qx-test-config-XXXXXX").string();
    if (::mkdtemp(folder.data()) != nullptr) {
      ownConfig = folder;
      setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
  }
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
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  if (!ownConfig.empty()) std::filesystem::remove_all(ownConfig, ec);
  return result;
}
