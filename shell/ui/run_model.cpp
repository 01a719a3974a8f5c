// The Model menu's commands in the main window.
#include "shell/ui/run_model.h"

#include <QAction>
#include <QApplication>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QProcessEnvironment>
#include <QTimer>
#include <unistd.h>

#include "platform/process.h"
#include "shell/core/project_commands.h"
#include "shell/ui/main_window.h"
#include "shell/ui/qt_services.h"

namespace shell {

namespace {

// The hourglass while a road runs on the window thread.
struct TWaitCursor {
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

constexpr int kKeptOutput = 4096;

void Keep(QByteArray& kept, const QByteArray& more) {
  kept += more;
  // Only the newest bytes stay: 4000 kept plus 200 new makes 4200, so the first 104 are dropped.
  if (kept.size() > kKeptOutput) kept = kept.right(kKeptOutput);
}

}  // namespace

TModelRun::TModelRun(TMainQX3W& window, TWorkbench& bench)
    : QObject(&window), window_(window), bench_(bench) {
  const std::string endpoint =
      platform::UserTempDir() + "/model-" + std::to_string(::getpid()) + ".sock";
  // When listening fails, notifier_ stays null and the window still gets its commands; the end of
  // a run is then learnt from the process alone, through Finished.
  if (listener_.Listen(endpoint) == 0) {
    notifier_ = new QSocketNotifier(listener_.Fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Connected(); });
  }
  // The handlers below use road_ without a check, so it has to exist before the first of them is
  // registered.
  road_ = std::make_unique<TBuildRoad>(bench, *this, endpoint);
  window.SetCommandHandler(TCommand::Build, [this] {
    TWaitCursor wait;
    road_->BuildCommand();
  });
  window.SetCommandHandler(TCommand::Run, [this] {
    TWaitCursor wait;
    road_->RunCommand();
  });
  window.SetCommandHandler(TCommand::Stop, [this] { road_->StopCommand(); });
  if (TProjectCommands* projects = window.ProjectCommands())
    projects->StopModel = [this] { road_->StopCommand(); };
  window.SetCommandHandler(TCommand::SaveModel, [this] {
    if (bench_.Files == nullptr) return;
    const std::optional<std::string> file = bench_.Files->ChooseFile(road_->SaveModelRequest());
    if (!file) return;
    // The hourglass starts after the file is chosen, so the file dialog itself keeps the normal
    // cursor.
    TWaitCursor wait;
    road_->SaveModelAs(*file);
  });
  window.SetMessageHandler(WM_MODELDONE, [this](std::intptr_t n) { road_->ModelDone(n); });
  // The project manager's names of the test bench around each run.
  road_->BeforeStart = [this, &window] {
    TProjectCommands* projects = window.ProjectCommands();
    if (projects != nullptr && bench_.ProjectOptions)
      projects->ModelNames().Apply(bench_.ProjectBase, bench_.ProjectOptions->ModelIniFile);
  };
  road_->AfterCompletion = [this, &window] {
    TProjectCommands* projects = window.ProjectCommands();
    if (projects != nullptr && bench_.ProjectOptions)
      projects->ModelNames().Snapshot(bench_.ProjectBase, bench_.ProjectOptions->ModelIniFile);
  };
}

TModelRun::~TModelRun() {
  if (process_ != nullptr) {
    // Disconnected before the kill: waitForFinished would otherwise deliver the finished signal to
    // Finished, which works on the window and the road, in the middle of destruction.
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(kKillDelayMs);
  }
}

qint64 TModelRun::ModelPid() const { return process_ != nullptr ? process_->processId() : 0; }

void TModelRun::Connected() {
  platform::TLocalMessage m;
  // One activation can stand for several waiting connections, so they are taken until none is
  // left. A message without a valid run number for this user is dropped; a valid one travels as
  // WM_MODELDONE to the road's ModelDone.
  while (listener_.Accept(m)) {
    const auto n = CompletionRunNumber(m.Text, m.PeerUid, platform::OwnUserId());
    if (n) window_.PostMessage(WM_MODELDONE, static_cast<std::intptr_t>(*n));
  }
}

bool TModelRun::Start(const std::vector<std::string>& argv, const std::string& folder) {
  // One model at a time. Terminate clears process_ at once, so a start right after a stop is
  // accepted although the old process may still be ending.
  if (process_ != nullptr || argv.empty()) return false;
  auto* p = new QProcess(this);
  QStringList args;
  for (std::size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
  p->setProgram(QString::fromStdString(argv[0]));
  // The arguments go as a list and not through a shell, so blanks inside one need no quoting.
  p->setArguments(args);
  p->setWorkingDirectory(QString::fromStdString(folder));
  // The model then tells how far it has come, for the status bar.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kModelProgressEnv, "1");
  p->setProcessEnvironment(env);
  errors_.clear();
  output_.clear();
  connect(p, &QProcess::readyReadStandardError, this,
          [this, p] { Keep(errors_, p->readAllStandardError()); });
  connect(p, &QProcess::readyReadStandardOutput, this, [this, p] {
    Keep(output_, p->readAllStandardOutput());
    window_.ShowRunStatus(ToQt(RunStatusText(output_.toStdString(), false)));
  });
  connect(p, &QProcess::finished, this,
          [this, p](int code, QProcess::ExitStatus status) { Finished(p, code, status); });
  p->start();
  if (!p->waitForStarted()) {
    const QString why = p->errorString();
    p->disconnect(this);
    p->deleteLater();
    window_.ShowRunStatus("The model did not start: " + why);
    return false;
  }
  // Set only once the process has really started; after a failed start process_ is still null and
  // the next Start is not refused.
  process_ = p;
  window_.ShowRunStatus(kMsgModelRunning);
  return true;
}

void TModelRun::Terminate() {
  if (process_ == nullptr) return;
  // The stopped model ends on its own time and tells the road nothing more: a new run may start
  // meanwhile.
  QProcess* p = process_;
  process_ = nullptr;
  // Without this, late output of the stopped process would mix into errors_ and output_ of the
  // next run, which share the same buffers.
  p->disconnect(this);
  connect(p, &QProcess::finished, p, &QObject::deleteLater);
  p->terminate();
  // p is also the timer's context object: if the model ends in time and p is deleted, the timer's
  // call is dropped and never touches a freed process.
  QTimer::singleShot(kKillDelayMs, p, [p] {
    if (p->state() != QProcess::NotRunning) p->kill();
  });
}

void TModelRun::Finished(QProcess* p, int exitCode, QProcess::ExitStatus status) {
  // Whatever was still unread when the process ended is collected first, so the final status and
  // the error text include it.
  Keep(errors_, p->readAllStandardError());
  Keep(output_, p->readAllStandardOutput());
  if (p == process_) process_ = nullptr;
  p->deleteLater();
  window_.ShowRunStatus(ToQt(RunStatusText(output_.toStdString(), true)));
  // process_ is already null and the error text is passed as a copy, so a Start made from within
  // ModelEnded is possible and may clear errors_.
  road_->ModelEnded(exitCode, status == QProcess::CrashExit,
                    std::string(errors_.constData(), static_cast<std::size_t>(errors_.size())));
}

}  // namespace shell
