// qx30, the workbench: needs a display; one instance per user; the main window over the
// workbench's state, its services installed for the model layer. With QX_UI_SCRIPT set, the
// script answers every prompt and drives the commands (exit code 3 when a prompt was not
// expected).
#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "model/statements/ide_obj.h"
#include "platform/instance_lock.h"
#include "shell/app/editor_windows.h"
#include "shell/app/goto_object.h"
#include "shell/app/align_command.h"
#include "platform/process.h"
#include "platform/program_usage.h"
#include "shell/core/ide_glob.h"
#include "shell/ui/main_window.h"
#include "shell/ui/option_dialogs.h"
#include "shell/ui/run_model.h"
#include "shell/ui/qt_services.h"
#include "shell/ui/text_editor.h"
#include "shell/ui/script_driver.h"
#include "shell/ui/ui_script.h"
// the small windows
#include "shell/ui/calculator.h"
#include "shell/ui/splash.h"
// The structure, test bench and library windows.
#include "editors/ui/type_dialogs.h"
#include "editors/ui/lib_win.h"
#include "shell/app/structure_windows.h"

namespace {

bool HasDisplay() {
  for (const char* var : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != 0) return true;
  }
  return false;
}

std::string Text(core::TQXBase& base, core::TObjId id) {
  if (core::IsNilObjId(id)) return "nil";
  try {
    return model::TTreeObj::ObjectText(base.ObjectAt(id).get());
  } catch (const std::exception&) {
    return "?";
  }
}

constexpr const char* kUsage =
    "Usage: qx30 [<project file>]\n"
    "The workbench: opens the project file, or else the project open when it last ended.\n"
    "  -h, --help  print this text\n"
    "Needs a display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM). With QX_UI_SCRIPT set, the\n"
    "script answers every prompt and drives the commands.\n"
    "Exit code: 0 ended, 1 no display, a refused command line or a second instance, 3 a\n"
    "prompt the script did not expect.\n";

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
  shell::TWorkbench bench;
  shell::TQtMessages messages(script.get());
  shell::TQtProgress progress;
  shell::TQtReload reload;
  shell::TQtFileChooser files(script.get());
  shell::TQtTextEditor editor(&files);
  model::TShellServices services;
  services.Editor = &editor;
  services.Messages = &messages;
  services.Progress = &progress;
  services.Reload = &reload;
  services.ProjectBase = &bench.ProjectBase;
  model::TShellServicesScope servicesScope(services);
  auto previousHook = platform::SetMessageBoxHook(
      [&messages](const std::string& text, const std::string& caption, platform::TMsgButtons b,
                  platform::TMsgIcon i) { return messages.Show(text, caption, b, i); });

  // One instance: the lock is taken before anything is read or written.
  platform::TInstanceLock lock;
  if (lock.Acquire(platform::UserTempDir() + "/qx30.lock") != 0) {
    messages.Show(shell::kMsgAlreadyExecuted, shell::kApplicationTitle, platform::TMsgButtons::Ok,
                  platform::TMsgIcon::Warning);
    platform::SetMessageBoxHook(previousHook);
    return script && !script->Unexpected().empty() ? 3 : 1;
  }

  std::vector<std::string> args(argv + 1, argv + argc);
  bench.Config = std::make_unique<shell::TIDEcfg>(
      QCoreApplication::applicationFilePath().toStdString(), args);
  shell::TSystemRunner runner;
  shell::TQtHelp help;
  bench.Runner = &runner;
  bench.Files = &files;
  bench.Help = &help;

  int code = 0;
  {
    shell::TMainQX3W window(bench, script.get());
    messages.Owner = &window;
    progress.Owner = &window;
    files.Owner = &window;
    editor.Owner = &window;
    help.StatusBar = window.statusBar();
    // The go-to message is reported where a test can read it, once: by the main window without
    // a project, by the project manager with one (what it passes on is not reported again).
    auto reportGoto = [&bench] {
      std::printf("WM_GOTOOBJECT %s | %s\n", Text(bench.ProjectBase, bench.GotoObjectId).c_str(),
                  Text(bench.ProjectBase, bench.GotoElementId).c_str());
      std::fflush(stdout);
    };
    window.SetMessageHandler(shell::WM_GOTOOBJECT, [reportGoto, &bench](std::intptr_t) {
      if (bench.ProjectManager == nullptr) reportGoto();
    });
    // The Edit menu's Align: the alignment dialog, then the active editor aligns its selection.
    qx30::InstallAlignCommand(window);
    // The Model menu's roads and the option dialogs.
    new shell::TModelRun(window, bench);
    shell::InstallOptionCommands(window, bench);
    // The editor windows: class windows from the project manager's class nodes.
    qx30::TEditorWindows editorWindows(window, bench, script.get());
    editorWindows.ConnectProjectManager();
    // The error window's go-to: the object's editor window, the element selected in it.
    bench.PrjEditors.GotoObject = [reportGoto, &bench, &window, &editorWindows](
                                      core::TObjId object, core::TObjId element) {
      reportGoto();
      // Handled here in every case: the project manager does not go on to select a global
      // constant or function itself.
      qx30::GotoObject(bench, window, editorWindows, object, element);
      return true;
    };
    bench.PrjEditors.OpenClassBehaviour = [&bench, &window, &editorWindows](core::TObjId cls,
                                                                           core::TObjId behaviour) {
      qx30::GotoObject(bench, window, editorWindows, cls, behaviour);
      qx30::GotoObject(bench, window, editorWindows, behaviour, core::NilObjId);
    };
    // The Tools menu's calculator and the Help menu's about box; the splash during start-up.
    shell::InstallSmallWindows(window, bench, [&bench, &window](const QPoint& at) {
      // The calculator's class: the chooser at the given place, every class of the project.
      core::TQXBPtr<model::TDevClass> picked;
      if (!bench.ProjectBase.IsOpen()) return picked;
      editors::TwCExplor chooser(bench.ProjectBase, nullptr, nullptr, {}, &window);
      chooser.move(at);
      if (chooser.exec() == QDialog::Accepted) picked = chooser.TakeSelectedClass();
      return picked;
    });
    // The structure, test bench and library windows.
    editors::TQtInputQuery titleQuery(script.get(), &window);
    qx30::WireStructureWindows(bench, window, titleQuery);
    editorWindows.ShowStructure = [&bench, &window](core::TObjId classId, int mode) {
      qx30::ShowClassStructure(bench, window, classId, mode);
    };

    window.show();
    shell::ShowSplash(&window);
    window.StartUp();
    if (script) shell::StartScript(window, *script);
    code = app.exec();
    messages.Owner = nullptr;
    progress.Owner = nullptr;
    editor.Owner = nullptr;
  }
  bench.ProjectBase.EndWork(false);
  bench.Config.reset();  // saves the settings
  platform::SetMessageBoxHook(previousHook);
  if (script && !script->Unexpected().empty()) return 3;
  return code;
}
