// The workbench program in the test's process, as a user starts it: settings, home and temporary
// folders of the test's own, the prompts answered by a script, the main window at 1600 x 1000.
#ifndef QX_TESTS_EDITORS_WORKBENCH_FIXTURE_H
#define QX_TESTS_EDITORS_WORKBENCH_FIXTURE_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/answer_script.h"
#include "shell/ui/main_window.h"
#include "shell/ui/ui_script.h"
#include "tests/shell/shell_test_files.h"
#include "workbench/workbench_app.h"

namespace qxtest {

class TWorkbenchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* var : kOwnVariables) {
      const char* v = std::getenv(var);
      saved_.emplace_back(var, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
    }
    home_ = std::filesystem::path(QX_LIB_DIR).parent_path().string();
    for (const char* d : {"cfg", "home", "tmp", "lib"}) std::filesystem::create_directories(dir_.File(d));
    // Settings, the home folder and the temporary folder are the test's own.
    setenv("QX_CONFIG_HOME", dir_.File("cfg").c_str(), 1);
    setenv("QX_MACHINE_CONFIG", dir_.File("machine.conf").c_str(), 1);
    setenv("HOME", dir_.File("home").c_str(), 1);
    setenv("TMPDIR", dir_.File("tmp").c_str(), 1);
    setenv("QX_SYS", home_.c_str(), 1);
  }
  void TearDown() override {
    app_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& [var, value] : saved_) {
      if (value)
        setenv(var, value->c_str(), 1);
      else
        unsetenv(var);
    }
  }

  // The program on `args` (the project to open), its prompts answered by `script`, the main
  // window not maximised (the placement a fresh configuration gives) but at 1600 x 1000.
  void Start(const std::string& script, const std::vector<std::string>& args = {}) {
    dir_.Write("script", script);
    setenv("QX_UI_SCRIPT", dir_.File("script").c_str(), 1);
    auto answers = platform::TAnswerScript::FromEnvironment();
    ASSERT_TRUE(answers.has_value());
    script_ = std::make_unique<shell::TUiScript>(std::move(*answers));
    app_ = std::make_unique<qx30::TWorkbenchApp>(script_.get());
    app_->Open(home_ + "/Bin/qx30", args);
    app_->Show(false, false);
    Main().showNormal();
    Main().resize(1600, 1000);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
    ASSERT_EQ(Main().size(), QSize(1600, 1000));
    Main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
    QApplication::processEvents();
  }
  shell::TMainQX3W& Main() { return app_->Window(); }
  shell::TWorkbench& Bench() { return app_->Bench(); }
  // The window of kind W in the main window's area that `pick` takes (the first when none).
  template <class W>
  W* WindowOf(const std::function<bool(W*)>& pick = {}) {
    for (QMdiSubWindow* sub : Main().MdiArea()->subWindowList())
      if (auto* w = dynamic_cast<W*>(sub->widget()); w != nullptr && (!pick || pick(w)))
        return w;
    return nullptr;
  }
  // The item of `tree` whose text is `text`, searched through every level.
  static QTreeWidgetItem* ItemNamed(QTreeWidget* tree, const QString& text) {
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }

  static constexpr const char* kOwnVariables[] = {
      "QX_CONFIG_HOME", "QX_MACHINE_CONFIG", "HOME", "TMPDIR", "QX_SYS", "QX_UI_SCRIPT"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  qxtest::TFilesDir dir_;
  std::string home_;
  std::unique_ptr<shell::TUiScript> script_;
  std::unique_ptr<qx30::TWorkbenchApp> app_;
};

}  // namespace qxtest

#endif  // QX_TESTS_EDITORS_WORKBENCH_FIXTURE_H
