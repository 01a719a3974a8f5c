// qxlc /M<text> [/P<database>] [/L<library folders>] [/T] [/H] [/K<key>]: compiles a QXL text,
// with its layout file "<text>.pra" when there is one, into a project database ("<text>.qxb"
// without /P). Exit code 0 success, 1 error (also a refused command line), 2 cancelled. One
// window; without a display, or with QX_BATCH=1, the batch mode (errors on stderr as
// "<file>:<line>:<column>: <message>", SIGINT cancels).
#include <QApplication>
#include <string>
#include <vector>

#include "compiler/frame/qxlc_batch.h"
#include "compiler/passes/qxl_passes.h"
#include "compiler/ui/qxlcw.h"
#include "platform/batch_mode.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (platform::IsBatchMode()) {
    return compiler::RunBatch(args, compiler::QxlPasses(compiler::LoadQxlKeywords()));
  }
  QApplication app(argc, argv);
  std::optional<platform::TAnswerScript> script = platform::TAnswerScript::FromEnvironment();
  compiler::TqxlcF window(args, &compiler::QxlPasses, script ? &*script : nullptr);
  window.show();
  app.exec();
  return window.ExitCode();
}
