// The script driver of the workbench's program tests.
#include "shell/ui/script_driver.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "shell/ui/errors_window.h"
#include "shell/ui/main_window.h"
#include "shell/ui/qt_services.h"
#include "shell/ui/run_model.h"
#include "shell/ui/ui_script.h"

namespace shell {
namespace {

void PrintRows(QTreeWidgetItem* item, int depth) {
  std::printf("error: %s%s\n", std::string(2 * depth, ' ').c_str(),
              item->text(0).toUtf8().constData());
  for (int i = 0; i < item->childCount(); ++i) PrintRows(item->child(i), depth + 1);
}

QTreeWidgetItem* RowAt(QTreeWidget* tree, const std::string& path) {
  QTreeWidgetItem* item = nullptr;
  std::size_t from = 0;
  while (from <= path.size()) {
    const std::size_t dot = path.find('.', from);
    const int n = std::atoi(path.substr(from, dot - from).c_str()) - 1;
    item = item == nullptr ? tree->topLevelItem(n) : item->child(n);
    if (item == nullptr || dot == std::string::npos) break;
    from = dot + 1;
  }
  return item;
}

void Step(TMainQX3W* window, TUiScript* script);

// The action named `name` ("cmBuild"); null when none.
QAction* ActionNamed(TMainQX3W* window, const std::string& name) {
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    QAction* a = window->Action(static_cast<TCommand>(i));
    if (a != nullptr && a->objectName().toStdString() == name) return a;
  }
  return nullptr;
}

// "wait <action>": the script goes on once the action is enabled (a model ended, say), or after
// two minutes with "wait: <action> timed out".
void WaitEnabled(TMainQX3W* window, TUiScript* script, const std::string& name, int left) {
  QAction* a = ActionNamed(window, name);
  if (a == nullptr || a->isEnabled() || left <= 0) {
    std::printf("wait: %s %s\n", name.c_str(),
                a == nullptr ? "unknown" : a->isEnabled() ? "on" : "timed out");
    std::fflush(stdout);
    QTimer::singleShot(0, window, [window, script] { Step(window, script); });
    return;
  }
  QTimer::singleShot(50, window,
                     [window, script, name, left] { WaitEnabled(window, script, name, left - 50); });
}

// "wait model": the script goes on once no model process is left, its end and exit code handled
// (a model reports the end of its run before its process ends), or after two minutes with
// "wait: model timed out".
void WaitModelEnded(TMainQX3W* window, TUiScript* script, int left) {
  bool running = false;
  for (QObject* child : window->children())
    if (auto* run = dynamic_cast<TModelRun*>(child); run != nullptr && run->ModelPid() != 0)
      running = true;
  if (!running || left <= 0) {
    std::printf("wait: model %s\n", running ? "timed out" : "ended");
    std::fflush(stdout);
    QTimer::singleShot(0, window, [window, script] { Step(window, script); });
    return;
  }
  QTimer::singleShot(50, window,
                     [window, script, left] { WaitModelEnded(window, script, left - 50); });
}

// "wait file <path>": the script goes on once the file exists (another program's step done), or
// after two minutes with "wait: file <path> timed out".
void WaitFile(TMainQX3W* window, TUiScript* script, const std::string& path, int left) {
  const bool there = QFileInfo::exists(QString::fromStdString(path));
  if (there || left <= 0) {
    std::printf("wait: file %s %s\n", path.c_str(), there ? "found" : "timed out");
    std::fflush(stdout);
    QTimer::singleShot(0, window, [window, script] { Step(window, script); });
    return;
  }
  QTimer::singleShot(50, window,
                     [window, script, path, left] { WaitFile(window, script, path, left - 50); });
}

void Step(TMainQX3W* window, TUiScript* script) {
  const std::optional<std::string> line = script->Next("do");
  if (!line) {
    window->close();
    return;
  }
  const std::size_t blank = line->find(' ');
  const std::string verb = line->substr(0, blank);
  const std::string arg = blank == std::string::npos ? "" : line->substr(blank + 1);
  std::fflush(stdout);
  if (verb == "errors" || verb == "goto") {
    TwErrors* errors = window->ErrorWindow();
    if (errors == nullptr) {
      std::printf("error window: none\n");
    } else if (verb == "errors") {
      for (int i = 0; i < errors->ETV->topLevelItemCount(); ++i)
        PrintRows(errors->ETV->topLevelItem(i), 0);
    } else if (QTreeWidgetItem* item = RowAt(errors->ETV, arg)) {
      errors->ETV->setCurrentItem(item);
      errors->GoTo(item);
    }
  } else if (verb == "screen") {
    SaveScreen(*window, arg);
  } else if (verb == "wait" && arg.rfind("file ", 0) == 0) {
    WaitFile(window, script, arg.substr(5), 120000);
    return;
  } else if (verb == "wait" && arg == "model") {
    WaitModelEnded(window, script, 120000);
    return;
  } else if (verb == "wait") {
    WaitEnabled(window, script, arg, 120000);
    return;
  } else if (verb == "sleep") {
    QTimer::singleShot(std::atoi(arg.c_str()), window, [window, script] { Step(window, script); });
    return;
  } else if (verb == "state") {
    // "state cmBuild cmRun cmStop": each action's name with on or off.
    std::size_t from = 0;
    while (from < arg.size()) {
      std::size_t to = arg.find(' ', from);
      if (to == std::string::npos) to = arg.size();
      const std::string name = arg.substr(from, to - from);
      const QAction* a = ActionNamed(window, name);
      std::printf("%s %s%s", name.c_str(), a != nullptr && a->isEnabled() ? "on" : "off",
                  to == arg.size() ? "\n" : " ");
      from = to + 1;
    }
  } else {
    bool found = false;
    for (std::size_t i = 0; i < kCommandCount; ++i) {
      const auto c = static_cast<TCommand>(i);
      if (window->Action(c) != nullptr && window->Action(c)->objectName().toStdString() == verb) {
        window->Trigger(c);
        found = true;
      }
    }
    if (!found) std::fprintf(stderr, "script: unknown step %s\n", line->c_str());
  }
  std::fflush(stdout);
  QTimer::singleShot(0, window, [window, script] { Step(window, script); });
}

}  // namespace

void StartScript(TMainQX3W& window, TUiScript& script) {
  QTimer::singleShot(0, &window, [w = &window, s = &script] { Step(w, s); });
}

void SaveScreen(QWidget& widget, const std::string& name) {
  const char* dir = std::getenv("QX_SCREENS");
  if (dir == nullptr || *dir == 0) return;
  QDir().mkpath(dir);
  widget.grab().save(QString(dir) + "/" + QString::fromStdString(name) + ".png");
}

}  // namespace shell
