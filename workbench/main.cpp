// qx30, the workbench: needs a display; one instance per user; the main window over the
// workbench's state, its services installed for the model layer. With QX_UI_SCRIPT set, the
// script answers every prompt and drives the commands (exit code 3 when a prompt was not
// expected).
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/instance_lock.h"
#include "platform/process.h"
#include "workbench/workbench_app.h"
#include "shell/core/ide_glob.h"
#include "shell/ui/icons.h"
#include "shell/ui/main_window.h"
#include "shell/ui/qt_services.h"
#include "shell/ui/ui_script.h"

namespace {

bool HasDisplay() {
  for (const char* var : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr, "qx30: no display: set DISPLAY (or QT_QPA_PLATFORM)\n");
    return 1;
  }
  std::unique_ptr<shell::TUiScript> script;
  if (auto s = platform::TAnswerScript::FromEnvironment())
    script = std::make_unique<shell::TUiScript>(std::move(*s));

  QApplication app(argc, argv);
  app.setApplicationName(shell::kApplicationTitle);
  shell::PreferDesktopIcons(qEnvironmentVariableIntValue("QX30_DESKTOP_ICONS") == 1);
  int code = 0;
  // Held until the settings are saved, when the workbench goes.
  platform::TInstanceLock lock;
  {
    qx30::TWorkbenchApp workbench(script.get());
    // One instance: the lock is taken before anything is read or written.
    if (lock.Acquire(platform::UserTempDir() + "/qx30.lock") != 0) {
      workbench.Messages().Show(shell::kMsgAlreadyExecuted, shell::kApplicationTitle,
                                platform::TMsgButtons::Ok, platform::TMsgIcon::Warning);
      return script && !script->Unexpected().empty() ? 3 : 1;
    }
    workbench.Open(QCoreApplication::applicationFilePath().toStdString(),
                   std::vector<std::string>(argv + 1, argv + argc));
    workbench.Show(true, true);
    code = app.exec();
  }
  if (script && !script->Unexpected().empty()) return 3;
  return code;
}
