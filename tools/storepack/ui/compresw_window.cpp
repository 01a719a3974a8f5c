// The main window of storepack.
#include "tools/storepack/ui/compresw_window.h"

#include <QApplication>
#include <QTimer>

#include "tools/storepack/ui/cpsspar_dialog.h"

namespace tools {

// Drives one compression job from a window that also serves as the job's user interface. FormShow
// first lets the job check its arguments and open the base, then closes the window, ends with the
// job's status, or queues the run.
TCompressMW::TCompressMW(std::vector<std::string> args, std::istream& keyInput,
                         TAnswerScript* script)
    : TToolWindow(script), args_(std::move(args)), job_(*this, keyInput) {
  setWindowTitle(kCaptionCompressing);
}

void TCompressMW::FormShow() {
  const TCompressJob::TState state = job_.Start(args_, [this](std::string& path) {
    TPARAMdlg dlg(this);
    return dlg.Ask(path, script_);
  });
  setWindowTitle(ToQt(job_.Caption()));
  if (state == TCompressJob::TState::Cancelled && job_.Status().empty()) {
    // The parameter dialog was cancelled: the window closes.
    close();
    return;
  }
  if (state != TCompressJob::TState::Ready) {
    Finish(job_.Status());
    return;
  }
  // The zero delay lets FormShow return to the event loop before the run begins.
  QTimer::singleShot(0, this, [this] {
    RunPipeline([this] { job_.Run(); }, [] { return false; }, [this] { return job_.Status(); });
  });
}

}  // namespace tools
