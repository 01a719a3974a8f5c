// The compiler's batch mode.
#include "compiler/frame/qxlc_batch.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "compiler/frame/qxlc_messages.h"
#include "platform/batch_mode.h"
#include "platform/cp1251.h"

namespace compiler {

namespace {
// Only the message is converted from code page 1251; the file name is written with its bytes
// unchanged.
void Print(const std::string& file, std::int32_t line, std::int32_t column,
           const std::string& text) {
  std::fprintf(stderr, "%s:%d:%d: %s\n", file.c_str(), line, column,
               platform::Cp1251ToUtf8(text).c_str());
}
}  // namespace

std::optional<std::string> TBatchUi::ShowErrorWindow(const TErrorReport& report) {
  Print(report.ShownName, report.Point.Line, report.Point.Column, report.Message);
  return std::nullopt;
}

// Place 1:1 keeps the line in the same form as an error with a real place.
void TBatchUi::ShowMessage(const std::string& text) { Print(file_, 1, 1, text); }

// Interrupts are caught from the start, so one that comes during preparation is seen before the
// compiler starts. Each failed step prints its reason and ends the run with ecError.
int RunBatch(const std::vector<std::string>& args, const TPassPlugins& plugins) {
  platform::CatchInterrupt();
  TqxlcSwitches sw;
  std::string error;
  if (AsksForHelp(args)) {
    std::fputs(kQxlcUsage, stdout);
    return ecSuccess;
  }
  if (!ReadCommandLine(args, sw, error)) {
    TBatchUi("qxlc").ShowMessage(error);
    std::fputs(kQxlcUsage, stderr);
    return ecError;
  }
  TBatchUi ui(sw.SourceFile.empty() ? std::string("qxlc") : sw.SourceFile);
  TqxlcFiles files;
  if (!PrepareFiles(sw, ReadSystemFolder(), files, error)) {
    ui.ShowMessage(error);
    return ecError;
  }
  TqxlCompiler compiler(files, ui, plugins);
  if (!compiler.Prepare(error)) {
    ui.ShowMessage(error);
    return ecError;
  }
  if (platform::Interrupted()) return ecCancelled;
  compiler.Start(nullptr);
  while (!compiler.Finished()) {
    // Terminate does not end the loop: the wait goes on until the compiler reports that it has
    // finished, and may repeat the call every 10 ms.
    if (platform::Interrupted()) compiler.Terminate();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The result is read only after the join, when the run is over.
  compiler.Join();
  switch (compiler.Result()) {
    case TRunResult::Success: return ecSuccess;
    case TRunResult::Cancelled: return ecCancelled;
    case TRunResult::Error: break;
  }
  return ecError;
}

}  // namespace compiler
