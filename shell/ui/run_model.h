// The Model menu in the main window: Build, Run and Stop over the build road, the running model
// as a child process, and the local socket on which its completion message arrives. Workbench
// shell windows, Qt 6.
#pragma once

#include <QObject>
#include <QProcess>
#include <memory>
#include <string>

#include "platform/local_socket.h"
#include "shell/core/build_road.h"

class QSocketNotifier;
class QTimer;

namespace shell {

class TMainQX3W;

class TModelRun final : public QObject, public IModelProcess {
 public:
  // Listens for completion messages at "<user temp folder>/model-<pid>.sock" and gives the main
  // window's Build, Run and Stop commands and its WM_MODELDONE message their work.
  TModelRun(TMainQX3W& window, TWorkbench& bench);
  // A model still running is killed.
  ~TModelRun() override;

  TBuildRoad& Road() { return *road_; }
  // The running model's process id; 0 when none runs.
  qint64 ModelPid() const;

  // IModelProcess
  bool Start(const std::vector<std::string>& argv, const std::string& folder) override;
  void Terminate() override;

  // How long a model asked to end may take before it is killed.
  static constexpr int kKillDelayMs = 2000;

 private:
  void Connected();
  void Finished(QProcess* process, int exitCode, QProcess::ExitStatus status);

  TMainQX3W& window_;
  TWorkbench& bench_;
  platform::TLocalListener listener_;
  QSocketNotifier* notifier_ = nullptr;
  QProcess* process_ = nullptr;
  QByteArray errors_;   // the model's standard error, its last part
  QByteArray output_;   // its standard output, its last part
  std::unique_ptr<TBuildRoad> road_;
};

}  // namespace shell
