// storepack /B<base> [/K<keyword>|/K-] [/S<caller>] [/#]: compresses a project base through a
// temporary base and keeps the old file as "<base>.bak". Exit code 0 success, 1 failure, 2
// cancelled (a dialog cancelled, Cancel pressed, or without a display SIGINT). One window;
// without a display, or with QX_BATCH=1, the batch mode of tools/common/batch_ui.h, where the
// parameter dialog takes the /B path and reads a missing one as one line of standard input.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "platform/program_usage.h"
#include "tools/common/batch_ui.h"
#include "tools/common/ui/tool_dialogs.h"
#include "tools/storepack/compresw.h"
#include "tools/storepack/ui/compresw_window.h"

namespace {

// "/H" is the workbench's: read and ignored.
constexpr const char* kUsage =
    "Usage: storepack /B<base> [/K<keyword>|/K-] [/S<caller>] [/#] [/H]\n"
    "Compresses a project base through a temporary base and keeps the old file as \"<base>.bak\".\n"
    "  /K  the keyword of the base (\"-\": read from standard input)\n"
    "  /S  the calling program: no parameter dialog      /#  code the strings\n"
    "  -h, --help  print this text\n"
    "Without a display, or with QX_BATCH=1, no window: the path of a missing /B is read from\n"
    "standard input, messages go to stderr, SIGINT cancels.\n"
    "Exit code: 0 compressed, 1 failure, 2 cancelled.\n";

int RunBatch(const std::vector<std::string>& args) {
  tools::TBatchUi ui(std::cin, "storepack");
  platform::CatchInterrupt();
  tools::TCompressJob job(ui, std::cin);
  ui.Attach([&job] { job.RequestCancel(); }, "");
  for (const std::string& a : args) {
    if (a.size() > 2 && a[1] == 'B') ui.Attach([&job] { job.RequestCancel(); }, a.substr(2));
  }
  bool unanswered = false;
  // The parameter dialog without a window: it confirms the /B path as it stands, and only a
  // missing one is read from standard input.
  const tools::TCompressJob::TState state = job.Start(args, [&](std::string& path) {
    if (!path.empty()) return true;
    std::optional<std::string> line = ui.ReadLine();
    if (!line) {
      unanswered = true;
      return false;
    }
    path = *line;
    // The messages name the base read, as they name one given by /B.
    if (!path.empty()) ui.Attach([&job] { job.RequestCancel(); }, path);
    return true;
  });
  if (unanswered) {
    ui.Message(tools::kMsgBadPath);
    return static_cast<int>(tools::TExitCode::Error);
  }
  if (state == tools::TCompressJob::TState::Ready) job.Run();
  if (platform::Interrupted() && job.State() != tools::TCompressJob::TState::Finished) {
    return static_cast<int>(tools::TExitCode::Cancelled);
  }
  return static_cast<int>(job.ExitCode());
}

}  // namespace

int main(int argc, char** argv) {
  tools::IgnoreFileSizeSignal();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (auto code = platform::AnswerUsage(args, "storepack", kUsage, platform::IsToolSwitch,
                                        platform::ToolSwitchLetters("BKS#H")))
    return *code;
  if (platform::IsBatchMode()) return RunBatch(args);
  QApplication app(argc, argv);
  app.setApplicationName(tools::ToQt(tools::kPackAppTitle));
  std::optional<tools::TAnswerScript> script = tools::TAnswerScript::FromEnvironment();
  tools::TCompressMW window(args, std::cin, script ? &*script : nullptr);
  window.show();
  return app.exec();
}
