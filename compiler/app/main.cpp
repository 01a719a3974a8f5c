// qxlc /M<text> [/P<database>] [/L<library folders>] [/T] [/H] [/K<key>]: compiles a QXL text,
// with its layout file "<text>.pra" when there is one, into a project database ("<text>.qxb"
// without /P). "--help" or "-h" prints the usage. Exit code 0 success, 1 error (also a refused
// command line, with the usage on stderr), 2 cancelled. One
// window; without a display, or with QX_BATCH=1, the batch mode (errors on stderr as
// "<file>:<line>:<column>: <message>", SIGINT cancels).
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/frame/qxlc_batch.h"
#include "compiler/frame/qxlc_messages.h"
#include "compiler/passes/qxl_passes.h"
#include "compiler/ui/qxlcw.h"
#include "platform/batch_mode.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (compiler::AsksForHelp(args)) {
    std::fputs(compiler::kQxlcUsage, stdout);
    return compiler::ecSuccess;
  }
  if (platform::IsBatchMode()) {
    return compiler::RunBatch(args, compiler::QxlPasses(compiler::LoadQxlKeywords()));
  }
  compiler::TqxlcSwitches sw;
  std::string refusal;
  // The window shows the refusal; the usage goes where a terminal sees it.
  if (!compiler::ReadCommandLine(args, sw, refusal)) std::fputs(compiler::kQxlcUsage, stderr);
  QApplication app(argc, argv);
  std::optional<platform::TAnswerScript> script = platform::TAnswerScript::FromEnvironment();
  compiler::TqxlcF window(args, &compiler::QxlPasses, script ? &*script : nullptr);
  window.show();
  app.exec();
  return window.ExitCode();
}
