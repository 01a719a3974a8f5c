// storecopy /1<source> /2<destination> [/K<keyword>|/K-] [/W<keyword>|/W-] [/S<caller>] [/H] [/C]:
// copies the data of a project base into a destination base with a structure of its own. Exit
// code 0 success, 1 failure (or a cancel the copy noticed), 2 Cancel pressed after the copy's
// last step (without a display: interrupted by SIGINT). One window; without a display, or with
// QX_BATCH=1, the batch mode of tools/storecopy/batch_ui.h.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "platform/program_usage.h"
#include "tools/common/batch_ui.h"
#include "tools/common/ui/tool_dialogs.h"
#include "tools/storecopy/copyw.h"
#include "tools/storecopy/ui/copyw_window.h"

namespace {

constexpr const char* kUsage =
    "Usage: storecopy /1<source> /2<destination> [/K<keyword>|/K-] [/W<keyword>|/W-] [/S<caller>]\n"
    "                 [/H] [/C]\n"
    "Copies the data of a project base into a destination base with a structure of its own.\n"
    "  /K, /W  the keyword of the source, of the destination (\"-\": read from standard input)\n"
    "  /S      the calling program        /H  close the window after a successful copy\n"
    "  /C      reset the source's marks before copying\n"
    "  -h, --help  print this text\n"
    "Without a display, or with QX_BATCH=1, no window: messages on stderr, SIGINT cancels.\n"
    "Exit code: 0 copied, 1 failure, 2 cancelled.\n";

int RunBatch(const std::vector<std::string>& args) {
  tools::TBatchUi ui(std::cin, "storecopy");
  platform::CatchInterrupt();
  tools::TCopyJob job(ui, std::cin);
  for (const std::string& a : args) {
    if (a.size() > 2 && a[1] == '2') ui.Attach([&job] { job.RequestCancel(); }, a.substr(2));
  }
  ui.Attach([&job] { job.RequestCancel(); }, "");
  if (job.Start(args) == tools::TCopyJob::TState::Ready) job.Run();
  if (platform::Interrupted() && job.State() != tools::TCopyJob::TState::Finished) return 2;
  return static_cast<int>(job.ExitCode());
}

}  // namespace

int main(int argc, char** argv) {
  tools::IgnoreFileSizeSignal();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (auto code = platform::AnswerUsage(args, "storecopy", kUsage, platform::IsToolSwitch,
                                        platform::ToolSwitchLetters("12KWSHC")))
    return *code;
  if (platform::IsBatchMode()) return RunBatch(args);
  QApplication app(argc, argv);
  app.setApplicationName(tools::ToQt(tools::kCopyAppTitle));
  std::optional<tools::TAnswerScript> script = tools::TAnswerScript::FromEnvironment();
  tools::TCopyMW window(args, std::cin, script ? &*script : nullptr);
  window.show();
  return app.exec();
}
