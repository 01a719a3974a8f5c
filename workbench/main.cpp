// qx30, the workbench: needs a display; one instance per user; the main window over the
// workbench's state, its services installed for the model layer. With QX_UI_SCRIPT set, the
// script answers every prompt and drives the commands (exit code 3 when a prompt was not
// expected).
#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/instance_lock.h"
#include "platform/process.h"
#include "platform/syscalls.h"
#include "platform/program_usage.h"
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

constexpr const char* kUsage =
    "Usage: qx30 [<project file>]\n"
    "The workbench: opens the project file, or else the project open when it last ended.\n"
    "  -h, --help  print this text\n"
    "Needs a display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM). With QX_UI_SCRIPT set, the\n"
    "script answers every prompt and drives the commands.\n"
    "Exit code: 0 ended, 1 no display, a refused command line or a second instance, 3 a\n"
    "prompt the script did not expect.\n";

// The system's temporary folder, as the private one is made in it.
std::string SystemTempFolder() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  return ec || dir.empty() ? std::string("/tmp") : dir.string();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> commandLine(argv + 1, argv + argc);
  if (auto code = platform::AnswerUsage(
          commandLine, "qx30", kUsage,
          [](const std::string& a) { return a.size() > 1 && a[0] == '-'; },
          [](const std::string&) { return false; }))
    return *code;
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
    errno = 0;
    const std::string temp = platform::UserTempDir();
    const int err = temp.empty() ? (errno != 0 ? errno : EACCES) : lock.Acquire(temp + "/qx30.lock");
    if (err != 0) {
      // Only a lock held by another instance means one runs; a folder that takes no lock file is
      // said as it is.
      const std::string text =
          err == EWOULDBLOCK
              ? std::string(shell::kMsgAlreadyExecuted)
              : std::string(shell::kMsgNoLockFile) + " " +
                    (temp.empty() ? SystemTempFolder() : temp) + ": " +
                    platform::SysErrorText(err);
      workbench.Messages().Show(text, shell::kApplicationTitle, platform::TMsgButtons::Ok,
                                platform::TMsgIcon::Warning);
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
